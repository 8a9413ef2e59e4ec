// The AVI file layer: opens a RIFF WAVE or RIFF AVI file and hands out its
// streams. Its results are the AVIERR_* codes of util/hresult.h.
//
// Which reader serves a file is the build's and the file's choice (open):
// Linux has the own reader (RiffAviFile) alone; the Windows build reads RIFF
// WAVE and AVI files through the system's AVIFile (SystemAviFile) and keeps
// the own reader for the rest (RF64 and BW64, which the system does not read,
// and whatever is no RIFF file), for the names it cannot open (outside the
// ANSI code page) and for the files it finds damaged. The system's stream
// ends before a short last block of a codec, which the own reader reads.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/avifile/avi_stream.h"
#include "util/dual_string.h"
#include "util/hresult.h"

constexpr uint32_t makeFourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t streamtypeAUDIO = makeFourcc('a', 'u', 'd', 's');
constexpr uint32_t streamtypeVIDEO = makeFourcc('v', 'i', 'd', 's');

class AviFile {
  public:
    virtual ~AviFile() = default;

    // Opens name for reading. A WAVE file (RIFF, or RF64 and BW64 with their
    // 64-bit sizes) has one audio stream; an AVI file has the streams of its
    // header list. Returns S_OK, AVIERR_FILEOPEN when the file cannot be
    // opened, AVIERR_BADFORMAT when it is neither or is damaged.
    static HRESULT open(const DualString& name, std::unique_ptr<AviFile>* file);

    // The index-th stream (from 0) of the given type. AVIERR_NODATA when there
    // is none, or when an AVI file holds none of its audio stream's chunks;
    // AVIERR_BADFORMAT when its format record is shorter than 14 bytes.
    virtual HRESULT getStream(uint32_t type, int32_t index,
                              std::unique_ptr<AviStream>* stream) const = 0;
};
