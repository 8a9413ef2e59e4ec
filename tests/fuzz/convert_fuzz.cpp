// Converts the input, as a file of the type SX_FUZZ_INPUT names ("mp3",
// ...), to WAV through SXConvertFile. The first byte chooses the request (rate,
// channels, bits, resampler, tag copy), the rest is the file. A conversion
// fails, leaving nothing, or writes a WAV file whose header fits its bytes;
// an input SXGetInputInfo refuses does not convert.
#include <cstring>
#include <string>
#include <vector>

#include "export_calls.h"

#ifndef SX_FUZZ_INPUT
#error "SX_FUZZ_INPUT names the input type"
#endif

namespace {

struct Format {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
};

constexpr Format kFormats[] = {{2, 44100, 16}, {1, 22050, 16}, {2, 48000, 24}, {1, 8000, 8},
                               {2, 11025, 32}, {1, 96000, 16}, {2, 32000, 8},  {1, 44100, 24}};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The WAV file the conversion wrote has the format asked for, its data
// chunk is whole sample frames, and its chunks (each of an odd size with a
// pad byte) make up the file.
void checkWav(const std::vector<uint8_t>& wav, const Format& format, const std::string& in) {
    fuzz::check(wav.size() >= 44 && std::memcmp(wav.data(), "RIFF", 4) == 0 &&
                    std::memcmp(wav.data() + 8, "WAVE", 4) == 0,
                "the output is not a RIFF WAVE file", in);
    fuzz::check(le32(wav, 4) + 8ull == wav.size(), "the RIFF size is not the file's", in);
    bool sawFormat = false;
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        const uint32_t bytes = le32(wav, at + 4);
        fuzz::check(at + 8 + bytes <= wav.size(), "a chunk runs past the file", in);
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0) {
            fuzz::check(bytes >= 16, "a short format chunk", in);
            const uint16_t channels = wav[at + 10] | wav[at + 11] << 8;
            const uint16_t bits = wav[at + 22] | wav[at + 23] << 8;
            fuzz::check(channels == format.channels && le32(wav, at + 12) == format.rate &&
                            bits == format.bits,
                        "the output's format is not the one asked for", in);
            sawFormat = true;
        } else if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            fuzz::check(sawFormat, "data before the format", in);
            fuzz::check(bytes % (format.channels * format.bits / 8) == 0,
                        "the data is not whole sample frames", in);
        }
        at += 8 + bytes + (bytes & 1);
    }
    fuzz::check(at == wav.size(), "the chunks and their pad bytes do not end with the file", in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::limitFileSize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDir dir;
    if (size < 1) {
        return 0;
    }
    const uint8_t request = data[0];
    const std::string in = "in." SX_FUZZ_INPUT;
    dir.write(in, data + 1, size - 1);

    const Format& format = kFormats[request % std::size(kFormats)];
    ConvertParams params{};
    params.format.outputType = SX_OUTPUT_WAV;
    params.format.nChannels = format.channels;
    params.format.nSamplesPerSec = format.rate;
    params.format.wBitsPerSample = format.bits;
    params.flags = (request & 0x40 ? HighQualityResample : 0) | (request & 0x80 ? CopyTags : 0);

    SXInputInfo info;
    const int32_t type = fuzz::probedType(dir.file(in), &info);
    const int32_t result = fuzz::convertChecked(dir, in, "out.wav", params, data + 1, size - 1);
    if (result == 0) {
        fuzz::check(type != SX_INPUT_UNKNOWN, "an input SXGetInputInfo refuses converted", in);
        checkWav(dir.read("out.wav"), format, in);
        std::remove(dir.file("out.wav").c_str());
    }
    return 0;
}
