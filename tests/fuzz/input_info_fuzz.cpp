// Describes the input with SXGetInputInfo. The first byte chooses the type
// (by the file's name) and the record size the caller has, the rest is the
// file. A refusal leaves the record as it was; a description writes no byte
// past the caller's size and tells the type of the name, a rate and channels.
#include <cstddef>
#include <cstring>
#include <string>

#include "export_calls.h"

namespace {

struct Type {
    const char* name;
    int32_t type;
};

constexpr Type kTypes[] = {{"in.wav", SX_INPUT_WAV},
                           {"in.mp3", SX_INPUT_MP3},
                           {"in.wma", SX_INPUT_WMA},
                           {"in.ogg", SX_INPUT_OGG},
                           {"in.ape", SX_INPUT_APE}};

constexpr uint32_t kSizes[] = {sizeof(SXInputInfo),
                               8,
                               12,
                               offsetof(SXInputInfo, durationMs),
                               offsetof(SXInputInfo, bitrateKbps),
                               sizeof(SXInputInfo) - 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDir dir;
    if (size < 1) {
        return 0;
    }
    const Type& type = kTypes[data[0] % std::size(kTypes)];
    const uint32_t structSize = kSizes[(data[0] / std::size(kTypes)) % std::size(kSizes)];
    const std::u16string path = fuzz::utf16(dir.write(type.name, data + 1, size - 1));
    const fuzz::Removed removed(dir.file(type.name));

    // The record and bytes past it the library must not touch.
    unsigned char record[sizeof(SXInputInfo) + 16];
    std::memset(record, 0xA5, sizeof record);
    std::memcpy(record, &structSize, sizeof structSize);
    unsigned char before[sizeof record];
    std::memcpy(before, record, sizeof record);
    const int32_t result = SXGetInputInfo(path.c_str(), reinterpret_cast<SXInputInfo*>(record));
    dir.expectOnly({type.name}, "SXGetInputInfo");
    dir.expectUnchanged(type.name, data + 1, size - 1, "SXGetInputInfo");
    if (result != 0) {
        fuzz::check(result == -1, "a refusal other than -1", type.name);
        fuzz::check(std::memcmp(record, before, sizeof record) == 0, "a refusal changed the record",
                    type.name);
        return 0;
    }
    fuzz::check(
        std::memcmp(record + structSize, before + structSize, sizeof record - structSize) == 0,
        "a byte past the caller's record size was written", type.name);
    SXInputInfo info;
    std::memcpy(&info, record, sizeof info);
    fuzz::check(info.structSize == structSize, "the record size was changed", type.name);
    fuzz::check(info.inputType == type.type, "the type is not the name's", type.name);
    if (structSize >= offsetof(SXInputInfo, bitsPerSample)) {
        fuzz::check(info.sampleRate > 0 && info.channels > 0,
                    "a description without a rate or channels", type.name);
    }
    return 0;
}
