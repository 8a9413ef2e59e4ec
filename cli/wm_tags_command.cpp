// The Windows Media part of sxconvert tags: writes the --set NAME=VALUE pairs
// through ReadWriteTags.
#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"
#include "sxconvert.h"
#include "util/utf_text.h"

namespace {

// The attributes that hold a number (a DWORD); the library reads the
// digits at the front of the text given for them and drops the rest.
const char* const kNumberAttributes[] = {"WM/TrackNumber", "WM/Track", "WM/GenreID",
                                         "WM/SharedUserRating", "WM/BeatsPerMinute"};

bool sameName(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Why value cannot be given to the attribute name; "" when it can (an empty
// value leaves a number attribute alone).
std::string numberProblem(const std::string& name, const std::string& value) {
    for (const char* attribute : kNumberAttributes) {
        if (!sameName(name, attribute) || value.empty()) {
            continue;
        }
        const bool digits = value.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || value.size() > 10 || std::stoull(value) > 0xFFFFFFFFull) {
            return std::string(attribute) + " takes a whole number from 0 to 4294967295, not '" +
                   value + "'";
        }
    }
    return "";
}

int write(const std::string& file, const std::vector<std::string>& pairs) {
    std::u16string names;
    std::u16string values;
    for (const std::string& pair : pairs) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) {
            return fail("--set needs NAME=VALUE, not '" + pair + "'");
        }
        const std::string problem = numberProblem(pair.substr(0, eq), pair.substr(eq + 1));
        if (!problem.empty()) {
            return fail(problem + "; " + file + " is unchanged");
        }
        names += toUtf16(pair.substr(0, eq));
        names.push_back(0);
        values += toUtf16(pair.substr(eq + 1));
        values.push_back(0);
    }
    const std::u16string path = toUtf16(file, Malformed::Escape);
    WmTagRecord record{};
    record.operation = 1;
    record.path = path.c_str();
    record.attributeCount = static_cast<uint32_t>(pairs.size());
    record.names = names.data();
    record.values = values.data();
    record.trackNumber = -1;
    const int32_t status = ReadWriteTags(&record);
    if (status != 0) {
        return fail("cannot write the tags of " + file + ": " + statusText(status), kExitFailed);
    }
    return 0;
}

}  // namespace

int wmTags(const std::string& file, const std::vector<std::string>& sets) {
    return write(file, sets);
}
