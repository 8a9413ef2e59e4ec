/*
 * Writes a short description of a format, giving the sample size for tags 1 and 3 and the bit rate
 * for others.
 */
#include "platform/acm/acm_format_text.h"

#include <cstdio>

void describeAcmFormat(char* target, size_t size, const WAVEFORMATEX& format) {
    const uint32_t rate = format.nSamplesPerSec;
    char hz[16];
    if (rate >= 1000) {
        // The remainder is padded to three digits, so 8050 reads "8,050".
        std::snprintf(hz, sizeof hz, "%u,%03u", rate / 1000, rate % 1000);
    } else {
        std::snprintf(hz, sizeof hz, "%u", rate);
    }
    const char* channels = format.nChannels == 1   ? "Mono"
                           : format.nChannels == 2 ? "Stereo"
                                                   : "Multichannel";
    if (format.wFormatTag == 1 || format.wFormatTag == 3) {
        std::snprintf(target, size, "%s Hz, %u Bit, %s", hz, format.wBitsPerSample, channels);
    } else {
        // Adding 500 rounds to the nearest: 8200 bytes per second are 65600 bits and read as 66.
        std::snprintf(target, size, "%s Hz, %u kbit/s, %s", hz,
                      (format.nAvgBytesPerSec * 8 + 500) / 1000, channels);
    }
}
