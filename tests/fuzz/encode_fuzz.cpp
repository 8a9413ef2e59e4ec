// Converts the input, as a WAV file, to each output type through
// SXConvertFile. The first byte chooses the request (type and its settings,
// resampler, tag copy), the rest is the file. A conversion fails, leaving
// nothing, or writes a file that SXGetInputInfo reads as the type asked for.
#include <string>

#include "export_calls.h"

namespace {

struct Request {
    const char* name;  // the output's name, which gives its type
    int32_t type;      // as SXGetInputInfo tells it
    ConvertFormat format;
    uint32_t bitrate;
    uint16_t mp3Mode;
    bool vbr;
    uint32_t vbrQuality;
};

constexpr Request kRequests[] = {
    {"out.wav", SX_INPUT_WAV, {SX_OUTPUT_WAV, 2, 44100, 0, 0, 16, 0}, 0, 0, false, 0},
    {"out.wav", SX_INPUT_WAV, {SX_OUTPUT_WAV, 1, 22050, 0, 0, 24, 0}, 0, 0, false, 0},
    {"out.mp3", SX_INPUT_MP3, {SX_OUTPUT_MP3, 2, 44100, 0, 0, 16, 0}, 128, 1, false, 0},
    {"out.mp3", SX_INPUT_MP3, {SX_OUTPUT_MP3, 3, 22050, 0, 0, 16, 0}, 0, 3, true, 4},
    {"out.mp3", SX_INPUT_MP3, {SX_OUTPUT_MP3, 2, 8000, 0, 0, 16, 0}, 16, 0, false, 0},
    {"out.ogg", SX_INPUT_OGG, {SX_OUTPUT_OGG, 2, 44100, 3, 0, 16, 0}, 0, 0, false, 0},
    {"out.ogg", SX_INPUT_OGG, {SX_OUTPUT_OGG, 1, 22050, 0, 0, 16, 0}, 64000, 0, false, 0},
    {"out.ogg", SX_INPUT_OGG, {SX_OUTPUT_OGG, 2, 8000, 0, 0, 16, 0}, 0, 0, false, 0},
    {"out.wma", SX_INPUT_WMA, {SX_OUTPUT_WMA, 2, 44100, 64, 0, 16, 0}, 0, 0, false, 0},
    {"out.wma", SX_INPUT_WMA, {SX_OUTPUT_WMA, 1, 22050, 32, 0, 16, 0}, 0, 0, false, 0},
    {"out.wma", SX_INPUT_WMA, {SX_OUTPUT_WMA, 2, 48000, 128, 0, 16, 0}, 0, 0, false, 0},
    {"out.ape", SX_INPUT_APE, {SX_OUTPUT_APE, 2, 44100, 2000, 0, 16, 0}, 0, 0, false, 0},
    {"out.ape", SX_INPUT_APE, {SX_OUTPUT_APE, 1, 48000, 4000, 0, 24, 0}, 0, 0, false, 0},
    {"out.ape", SX_INPUT_APE, {SX_OUTPUT_APE, 2, 22050, 5000, 0, 8, 0}, 0, 0, false, 0},
    {"out.m4a", SX_INPUT_AAC, {SX_OUTPUT_AAC, 2, 44100, 128, 0, 16, 0}, 0, 0, false, 0},
    {"out.m4a", SX_INPUT_AAC, {SX_OUTPUT_AAC, 1, 22050, 32, 0, 16, 0}, 0, 0, false, 0},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::limitFileSize();
    fuzz::keepEncoderLoaded();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDir dir;
    if (size < 1) {
        return 0;
    }
    const Request& request = kRequests[data[0] % std::size(kRequests)];
    dir.write("in.wav", data + 1, size - 1);
    ConvertParams params{};
    params.format = request.format;
    params.bitrate = request.bitrate;
    params.mp3Mode = request.mp3Mode;
    params.vbrEnabled = request.vbr ? 1 : 0;
    params.vbrQuality = request.vbrQuality;
    params.flags = (data[0] & 0x40 ? HighQualityResample : 0) | (data[0] & 0x80 ? CopyTags : 0);

    if (fuzz::convertChecked(dir, "in.wav", request.name, params, data + 1, size - 1) == 0) {
        SXInputInfo info;
        fuzz::check(fuzz::probedType(dir.file(request.name), &info) == request.type,
                    "the library cannot read what it wrote", request.name);
        std::remove(dir.file(request.name).c_str());
    }
    return 0;
}
