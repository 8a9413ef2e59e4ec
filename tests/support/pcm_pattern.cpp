/*
 * Fills a buffer with a repeatable pattern computed from each sample's index.
 */
#include "pcm_pattern.h"

#include "util/wave_header.h"

namespace sxtest {

std::vector<uint8_t> pcmPattern16(uint32_t frames, uint32_t channels) {
    std::vector<uint8_t> out(frames * channels * 2);
    for (uint32_t i = 0; i < frames * channels; ++i) {
        // For i = 1: 7919 - 25000 = -17081.
        putLe16(out.data() + 2 * i,
                static_cast<uint16_t>(static_cast<int16_t>((i * 7919u) % 50000 - 25000)));
    }
    return out;
}

}  // namespace sxtest
