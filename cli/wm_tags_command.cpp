// The Windows Media part of sxconvert tags: writes the --set NAME=VALUE pairs
// through ReadWriteTags.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"
#include "sxconvert.h"
#include "util/utf_text.h"

namespace {

// Every pair is split before ReadWriteTags is called, so one malformed pair ends the command with
// nothing written.
int write(const std::string& file, const std::vector<std::string>& pairs) {
    std::u16string names;
    std::u16string values;
    for (const std::string& pair : pairs) {
        // Only the first '=' splits: "Title=a=b" gives the value "a=b", and "Title=" passes with
        // an empty value.
        const size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) {
            return fail("--set needs NAME=VALUE, not '" + pair + "'");
        }
        names += toUtf16(pair.substr(0, eq));
        // Each name and value ends in its own NUL, keeping the two lists in step for
        // attributeCount to count.
        names.push_back(0);
        values += toUtf16(pair.substr(eq + 1));
        values.push_back(0);
    }
    // The record holds bare pointers, so path, names and values must outlive the call.
    const std::u16string path = toUtf16(file, Malformed::Escape);
    WmTagRecord record{};
    record.operation = 1;
    record.path = path.c_str();
    record.attributeCount = static_cast<uint32_t>(pairs.size());
    record.names = names.data();
    record.values = values.data();
    // The zeroed record would not do here: -1 is what leaves the track number alone.
    record.trackNumber = -1;
    const int32_t status = ReadWriteTags(&record);
    if (status != 0) {
        // The library checks the values of the number attributes.
        const std::string unchanged =
            SXGetErrorCategory(status) == SX_ERROR_VALUE ? "; " + file + " is unchanged" : "";
        return fail("cannot write the tags of " + file + ": " + statusText(status) + unchanged,
                    kExitFailed);
    }
    return 0;
}

}  // namespace

int writeWmTags(const std::string& file, const std::vector<std::string>& sets) {
    return write(file, sets);
}
