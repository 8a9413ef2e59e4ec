/*
 * Settles which type a file is read as by weighing the library's detection against the file's
 * name, and measures how much audio a WAVE header promises when the file is cut short. Library
 * input codes become output type codes through the format table, so both sides of the comparison
 * use one numbering. The functions share no state and each opens or queries the path afresh.
 */
#include "content_type.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "convert_request.h"
#include "format_list.h"
#include "os.h"
#include "sxconvert.h"
#include "util/utf_text.h"

// A failed detection and a detected code without a table entry both end as -1, so callers cannot
// tell them apart.
int contentTypeOf(const std::string& path) {
    const std::u16string name = toUtf16(path, Malformed::Escape);
    int32_t found = SX_INPUT_UNKNOWN;
    if (SXDetectInputType(name.c_str(), &found) != 0) {
        return -1;
    }
    const FormatEntry* format = formatOfInput(found);
    return format != nullptr ? format->outputType : -1;
}

namespace {

// Whether the library reads the file by its own name as type (a .ogg file
// that holds Opus: the name is no mistake).
bool libraryReadsAs(const std::string& path, int type) {
    const std::u16string name = toUtf16(path, Malformed::Escape);
    SXInputInfo info{};
    info.structSize = sizeof info;
    if (SXGetInputInfo(name.c_str(), &info) != 0) {
        return false;
    }
    const FormatEntry* format = formatOfInput(info.inputType);
    return format != nullptr && format->outputType == type;
}

}  // namespace

int readTypeOf(const std::string& path, std::string* warning) {
    const int named = typeOfName(path);
    const int held = contentTypeOf(path);
    // *warning is written only here, so the caller must pass it in empty to test it afterwards.
    if (held >= 0 && named >= 0 && held != named && !libraryReadsAs(path, held)) {
        *warning = path + " holds " + typeTitle(held) + ", not " + typeTitle(named) +
                   " as its name says; it is read as " + typeTitle(held);
    }
    return held >= 0 ? held : named;
}

std::string linkInput(const std::string& path, const std::string& link) {
    return os::linkFile(path, link);
}

uint64_t declaredWavMs(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return 0;
    }
    const auto le32 = [](const uint8_t* p) {
        // The top byte is widened before its shift: 0x80 << 24 would not fit in an int.
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3])
                                                                          << 24;
    };
    uint8_t head[12] = {};
    uint64_t declared = 0;
    uint64_t held = 0;
    uint32_t bytesPerSecond = 0;
    if (std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0 && std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // The chunks up to "data", each an id, a size and an even-padded body.
        for (long at = 12; at + 8 <= size && std::fseek(f, at, SEEK_SET) == 0;) {
            uint8_t chunk[8 + 12];
            if (std::fread(chunk, 1, 8, f) != 8) {
                break;
            }
            const uint32_t length = le32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && std::fread(chunk + 8, 1, 12, f) == 12) {
                // Offset 16 is the 8-byte chunk header plus 8 into the body, the average bytes per
                // second.
                bytesPerSecond = le32(chunk + 16);
            }
            if (std::memcmp(chunk, "data", 4) == 0) {
                // Counts everything up to the file's end, including chunks that follow the data.
                held = static_cast<uint64_t>(size - at - 8);
                declared = length == UINT32_MAX ? 0 : length;
                break;
            }
            // An odd body has a pad byte: length 5 at 12 leads to 26.
            at += 8 + static_cast<long>(length) + (length & 1);
        }
    }
    std::fclose(f);
    // A "fmt " chunk must precede "data", or the rate stays 0 and so does the result. With 1764000
    // bytes declared, 882000 held and 176400 per second, this gives 10000.
    return bytesPerSecond > 0 && declared > held ? declared * 1000 / bytesPerSecond : 0;
}

std::string typeTitle(int type) {
    const FormatEntry* format = formatOfOutput(type);
    return format != nullptr ? format->title : "unknown";
}
