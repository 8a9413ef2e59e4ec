// The exported WAVE helpers: a PCM format record and the 44-byte file header.
#include "util/wave_header.h"
#include "sxconvert.h"

extern "C" {

// A null format is skipped and the result is still 0. Bits and channels are narrowed to 16 bits,
// so 65538 channels would be stored as 2.
SXAPI int32_t SXWAVEAPI FillWaveFormatEx(WAVEFORMATEX* format, int32_t sampleRate,
                                         int32_t bitsPerSample, int32_t channels) {
    if (format != nullptr) {
        *format =
            makePcmFormat(static_cast<uint32_t>(sampleRate), static_cast<uint16_t>(bitsPerSample),
                          static_cast<uint16_t>(channels));
    }
    return 0;
}

// Nothing is written unless both header and format are given, yet the result is 0 either way, so
// it cannot tell the caller whether a header was made.
SXAPI int32_t SXWAVEAPI FillWaveHeader(void* header, int32_t audioBytes, const WAVEFORMATEX* format,
                                       int32_t terminatingBytes) {
    if (header != nullptr && format != nullptr) {
        writeWaveHeader(static_cast<uint8_t*>(header), static_cast<uint32_t>(audioBytes), *format,
                        static_cast<uint32_t>(terminatingBytes));
    }
    return 0;
}

}  // extern "C"
