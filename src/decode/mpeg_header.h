// The 4-byte MPEG audio frame header: validity, tables and frame length.
// Shared by the stream inspection and the decoder's frame sync.
#pragma once

#include <cstdint>

namespace mpeg {

// Field bits of a header, b[0] to b[3] in file order.
inline uint8_t version(const uint8_t* b) {
    return (b[1] >> 3) & 3;  // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
}
inline uint8_t layer(const uint8_t* b) {
    return (b[1] >> 1) & 3;  // 1 Layer III, 2 Layer II, 3 Layer I
}
inline uint8_t bitrateIndex(const uint8_t* b) {
    return b[2] >> 4;
}
inline uint8_t sampleRateIndex(const uint8_t* b) {
    return (b[2] >> 2) & 3;
}
inline uint8_t padding(const uint8_t* b) {
    return (b[2] >> 1) & 1;
}
inline uint8_t channelMode(const uint8_t* b) {
    return b[3] >> 6;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
}

// The 11-bit sync, and version, layer, bit rate (not free format), sample
// rate and emphasis all usable.
bool isFrameHeader(const uint8_t* b);

// Hz; 0 for the reserved version or index 3.
uint32_t sampleRate(uint8_t version, uint8_t sampleRateIndex);
// True for the nine rates of MPEG 1, 2 and 2.5.
bool isSampleRate(uint32_t hz);
// kbit/s; 0 for free format (index 0), index 15, layer 0 or the reserved version.
uint16_t bitrate(uint8_t version, uint8_t layer, uint8_t bitrateIndex);
// Bytes of the frame a valid header starts, padding included.
uint32_t frameLength(const uint8_t* b);
// PCM samples per channel in one frame: 384 for Layer I, 1152 for Layer II
// and Layer III of MPEG 1, 576 for Layer III of MPEG 2 and 2.5.
uint32_t samplesPerFrame(uint8_t version, uint8_t layer);

}  // namespace mpeg
