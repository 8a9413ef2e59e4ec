#include "input_info.h"

#include <cstring>

#include "util/file_wrapper.h"
#include "util/wave_header.h"

namespace {

constexpr uint32_t kMaxChunks = 1000;

InputInfo inspectWave(FileWrapper& file) {
    InputInfo info;
    uint8_t riff[12];
    if (file.read(riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return info;
    }
    const uint64_t fileSize = file.size();
    uint64_t at = 12;
    bool haveFormat = false;
    uint32_t bytesPerSecond = 0;
    for (uint32_t i = 0; i < kMaxChunks && fileSize - at >= 8; ++i) {
        uint8_t chunk[8];
        if (file.readAt(at, chunk, 8) != 8) {
            break;
        }
        const uint32_t size = getLe32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            uint8_t format[16];
            if (file.readAt(at + 8, format, 16) != 16) {
                break;
            }
            info.channels = getLe16(format + 2);
            info.sampleRate = getLe32(format + 4);
            bytesPerSecond = getLe32(format + 8);
            info.bitsPerSample = getLe16(format + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            // A data size beyond the file (an unfinished header) counts to
            // the end of the file.
            const uint64_t data = std::min<uint64_t>(size, fileSize - at - 8);
            if (bytesPerSecond != 0) {
                info.durationMs = data * 1000 / bytesPerSecond;
            }
            info.known = info.sampleRate != 0 && info.channels != 0;
            return info;
        }
        at += 8 + uint64_t{size} + (size & 1);
        if (at > fileSize) {
            break;
        }
    }
    return info;
}

}  // namespace

InputInfo inspectInput(const std::string& path) {
    FileWrapper file(DualString(path.c_str()), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file.valid()) {
        return InputInfo{};
    }
    return inspectWave(file);
}
