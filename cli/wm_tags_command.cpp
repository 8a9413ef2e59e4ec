// The Windows Media part of sxconvert tags: lists the attributes of a file, or
// writes the --set NAME=VALUE pairs.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_status.h"
#include "sxconvert.h"
#include "util/utf_text.h"

namespace {

// The next entry of a wide text list.
std::string nextText(const SXCHAR*& cursor) {
    const std::u16string text(cursor);
    cursor += text.size() + 1;
    return toUtf8(text);
}

int list(const std::string& file) {
    const std::u16string path = toUtf16(file);
    WmTagRecord record{};
    record.operation = 3;
    record.path = path.c_str();
    const int32_t status = ReadWriteTags(&record);
    if (status != 0) {
        ReleaseMemory(&record, nullptr);
        return fail("cannot read the tags of " + file + ": " + statusText(status), kExitFailed);
    }
    const SXCHAR* names = record.names;
    const SXCHAR* values = record.values;
    for (uint32_t i = 0; i < record.attributeCount && names != nullptr; ++i) {
        const std::string name = nextText(names);
        const std::string value = nextText(values);
        if (!name.empty()) {
            std::printf("%s=%s\n", name.c_str(), value.c_str());
        }
    }
    std::printf("duration: %.3f s\n", static_cast<double>(record.duration) / 1e7);
    std::printf("bitrate: %u bit/s\n", record.bitrate);
    if (record.sampleRate != 0) {
        std::printf("format: %u Hz, %u channels\n", record.sampleRate, record.channels);
    }
    if (record.trackNumber != -1) {
        std::printf("track number: %d\n", record.trackNumber);
    }
    if (record.genreId != -1) {
        std::printf("genre id: %d\n", record.genreId);
    }
    std::printf("pictures: %u\n", record.pictureCount);
    const SXCHAR* descriptions = record.pictureDescriptions;
    for (uint32_t i = 0; i < record.pictureCount && descriptions != nullptr; ++i) {
        std::printf("picture %u: %s\n", i, nextText(descriptions).c_str());
    }
    ReleaseMemory(&record, nullptr);
    return 0;
}

int write(const std::string& file, const std::vector<std::string>& pairs) {
    std::u16string names;
    std::u16string values;
    for (const std::string& pair : pairs) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0) {
            return fail("--set needs NAME=VALUE, not '" + pair + "'");
        }
        names += toUtf16(pair.substr(0, eq));
        names.push_back(0);
        values += toUtf16(pair.substr(eq + 1));
        values.push_back(0);
    }
    const std::u16string path = toUtf16(file);
    WmTagRecord record{};
    record.operation = 1;
    record.path = path.c_str();
    record.attributeCount = static_cast<uint32_t>(pairs.size());
    record.names = names.data();
    record.values = values.data();
    record.trackNumber = -1;
    const int32_t status = ReadWriteTags(&record);
    if (status != 0) {
        // The library checks the values of the number attributes.
        const std::string unchanged =
            status == SX_E_NOT_A_NUMBER ? "; " + file + " is unchanged" : "";
        return fail("cannot write the tags of " + file + ": " + statusText(status) + unchanged,
                    kExitFailed);
    }
    return 0;
}

}  // namespace

int wmTags(const std::string& file, const std::vector<std::string>& sets) {
    return sets.empty() ? list(file) : write(file, sets);
}
