#include "conversion.h"

#include "test_support.h"

namespace sxtest {

int32_t convert(const std::string& input, const std::string& output, const Request& request,
                ConvertParams* params) {
    const std::u16string in = u16(input);
    const std::u16string out = u16(output);
    const std::u16string encoders =
        u16(request.encoders.empty() ? libDir() + "/" : request.encoders);
    ConvertParams p{};
    p.inputName = in.c_str();
    p.outputName = out.c_str();
    p.format.outputType = request.outputType;
    p.format.nChannels = request.channels;
    p.format.nSamplesPerSec = request.rate;
    p.format.nAvgBytesPerSec = request.avgBytesPerSec;
    p.format.wBitsPerSample = request.bits;
    p.bitrate = request.bitrate;
    p.mp3Mode = request.mp3Mode;
    p.oggMinBitrate = request.oggMinBitrate;
    p.oggMaxBitrate = request.oggMaxBitrate;
    p.vbrEnabled = request.vbr ? 1 : 0;
    p.vbrMinBitrate = request.vbrMin;
    p.vbrMaxBitrate = request.vbrMax;
    p.vbrQuality = request.vbrQuality;
    p.mp3TrailingBytes = request.mp3TrailingBytes;
    p.flags = request.flags;
    const int32_t result = SXConvertFile(&p, encoders.c_str());
    if (params != nullptr) {
        *params = p;
    }
    return result;
}

}  // namespace sxtest
