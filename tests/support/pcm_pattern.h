// Test data for the PCM paths: samples that change from one to the next.
#pragma once

#include <cstdint>
#include <vector>

namespace sxtest {

// frames × channels interleaved 16-bit little-endian samples of a fixed
// pattern that spans most of the range.
std::vector<uint8_t> pcmPattern16(uint32_t frames, uint32_t channels);

}  // namespace sxtest
