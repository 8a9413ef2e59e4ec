// Calling SXConvertFile from tests.
#pragma once

#include <cstdint>
#include <string>

#include "sxconvert.h"
#include "test_support.h"

namespace sxtest {

// A request with the library's defaults: 44100 Hz, 2 channels, 16 bits.
struct Request {
    uint16_t outputType = SX_OUTPUT_WAV;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint32_t avgBytesPerSec = 0;  // WMA kbit/s, APE level, Ogg quality
    uint16_t bits = 16;
    uint32_t bitrate = 0;
    uint16_t mp3Mode = 1;
    uint32_t oggMinBitrate = 0;
    uint32_t oggMaxBitrate = 0;
    bool vbr = false;
    uint32_t vbrMin = 0;
    uint32_t vbrMax = 0;
    uint32_t vbrQuality = 0;
    uint32_t mp3TrailingBytes = 0;
    uint8_t flags = 0;
    // The folder lame_enc.so is loaded from, with its final '/'; empty: the
    // build's.
    std::string encoders;
};

// A 16-bit WAV request of like's rate and channels.
Request wavRequest(const WAVEFORMATEX& like);

// The record for request with the given names (which must outlive it).
ConvertParams paramsFor(const Request& request, const std::u16string& input,
                        const std::u16string& output);

// Converts input to output through SXConvertFile; returns its result. *params, when given, receives
// the record as the call left it.
int32_t convert(const std::string& input, const std::string& output, const Request& request,
                ConvertParams* params = nullptr);

// A request for outputType with settings its encoder takes: 128 kbit/s MP3,
// Ogg quality 4, 64 kbit/s WMA, APE level 2000.
Request requestFor(uint16_t outputType);

// A stereo 44.1 kHz tone of seconds as dir/name.ext, in the input type of ext
// (wav, mp3, ogg, wma or ape), made by sox, lame, oggenc, ffmpeg and, for
// APE, by SXConvertFile. Returns its path.
std::string makeInput(const TempDir& dir, const std::string& name, const std::string& ext,
                      double seconds);

// Whether two outputs of one request are the same: the same bytes, except
// that each Ogg stream has a serial number of its own (compared without the
// serials and page checksums), and a WMA header names its file and its time
// of writing (two WMA files are the same when their sizes and their decoded
// audio are).
bool sameOutput(const std::string& a, const std::string& b);

}  // namespace sxtest
