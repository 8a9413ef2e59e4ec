#include "input_info.h"

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/ape/ape_decompress.h"
#include "decode/mp3_stream_info.h"
#include "sxconvert.h"
#include "tags/ogg_stream_info.h"
#include "util/dual_string.h"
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

// The duration from the file size and the average bit rate.
InputInfo inspectMp3(const std::string& path) {
    InputInfo info;
    Mp3StreamInfo stream;
    const DualString name(path.c_str());
    if (!stream.ParseFile(name)) {
        return info;
    }
    info.sampleRate = stream.SampleRate();
    info.channels = stream.ChannelMode(nullptr) == 3 ? 1 : 2;
    info.bitsPerSample = 16;
    info.known = info.sampleRate != 0;
    FileWrapper file(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    const uint64_t size = file.size();
    if (stream.Bitrate() != 0 && size > stream.firstFrameOffset) {
        info.durationMs = (size - stream.firstFrameOffset) * 8 / stream.Bitrate();
    }
    return info;
}

InputInfo inspectOgg(const std::string& path) {
    InputInfo info;
    OggStreamInfo stream;
    if (!stream.load(DualString(path.c_str())) || stream.sampleRate() == 0 ||
        stream.channels() == 0) {
        return info;
    }
    info.sampleRate = stream.sampleRate();
    info.channels = stream.channels();
    info.bitsPerSample = 16;
    const double seconds = stream.durationSeconds();
    info.durationMs = seconds > 0 ? static_cast<uint64_t>(seconds * 1000) : 0;
    info.known = true;
    return info;
}

InputInfo inspectWma(const std::string& path) {
    InputInfo info;
    const std::u16string name = toUtf16(path);
    WmTagRecord record{};
    record.operation = 3;
    record.path = name.c_str();
    const int32_t result = ReadWriteTags(&record);
    ReleaseMemory(&record, nullptr);
    if (result != 0 || record.sampleRate == 0 || record.channels == 0) {
        return info;
    }
    info.sampleRate = record.sampleRate;
    info.channels = static_cast<uint16_t>(record.channels);
    info.bitsPerSample = 16;
    info.durationMs = record.duration / 10000;
    info.known = true;
    return info;
}

InputInfo inspectApe(const std::string& path) {
    InputInfo info;
    std::unique_ptr<IAPEDecompress> decoder(CreateIAPEDecompress(path.c_str(), nullptr));
    if (decoder == nullptr) {
        return info;
    }
    info.sampleRate = static_cast<uint32_t>(decoder->GetInfo(APE_INFO_SAMPLE_RATE));
    info.channels = static_cast<uint16_t>(decoder->GetInfo(APE_INFO_CHANNELS));
    info.bitsPerSample = static_cast<uint16_t>(decoder->GetInfo(APE_INFO_BITS_PER_SAMPLE));
    const int64_t length = decoder->GetInfo(APE_INFO_LENGTH_MS);
    info.durationMs = length > 0 ? static_cast<uint64_t>(length) : 0;
    info.known = info.sampleRate != 0 && info.channels != 0;
    return info;
}

std::string lastThree(const std::string& path) {
    std::string last = path.size() < 3 ? "" : path.substr(path.size() - 3);
    for (char& c : last) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return last;
}

}  // namespace

InputInfo inspectInput(const std::string& path) {
    // The type by the name, as the library decides it.
    const std::string type = lastThree(path);
    if (type == "mp3") {
        return inspectMp3(path);
    }
    if (type == "ogg") {
        return inspectOgg(path);
    }
    if (type == "wma") {
        return inspectWma(path);
    }
    if (type == "ape") {
        return inspectApe(path);
    }
    FileWrapper file(DualString(path.c_str()), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file.valid()) {
        return InputInfo{};
    }
    return inspectWave(file);
}
