/*
 * Builds the requests tests convert with and flattens a Request, field by field, into the
 * library's ConvertParams record.
 */
#include "conversion.h"

namespace sxtest {

Request wavRequest(const WAVEFORMATEX& like) {
    Request request;
    request.outputType = SX_OUTPUT_WAV;
    request.channels = like.nChannels;
    request.rate = like.nSamplesPerSec;
    // Not taken from like: a 24-bit 48000 Hz mono format gives a 16-bit 48000 Hz mono request.
    request.bits = 16;
    return request;
}

ConvertParams paramsFor(const Request& request, const std::u16string& input,
                        const std::u16string& output) {
    // Zeroed first, so that a field with no counterpart in Request reaches the library as 0.
    ConvertParams p{};
    p.inputName = input.c_str();
    p.outputName = output.c_str();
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
    return p;
}

}  // namespace sxtest
