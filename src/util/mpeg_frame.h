// The 4-byte MPEG audio frame header: its fields, the bit-rate and
// sample-rate tables, and the length of a frame. Header-only, so that the
// tag layer and the codec stand-ins know frames as the decoder does.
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

inline constexpr uint8_t kMpeg1 = 3;
inline constexpr uint8_t kLayer1 = 3;
inline constexpr uint8_t kLayer2 = 2;
inline constexpr uint8_t kLayer3 = 1;

namespace table {

// [version][sampleRateIndex]
inline constexpr uint32_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// [MPEG 1 or not][layer bits][bitrateIndex]; layer bits 1 is Layer III.
inline constexpr uint16_t kBitrates[2][4][16] = {
    {
        // MPEG 2 and 2.5
        {},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    },
    {
        // MPEG 1
        {},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    },
};

}  // namespace table

// Hz; 0 for the reserved version or index 3.
inline uint32_t sampleRate(uint8_t version, uint8_t sampleRateIndex) {
    return table::kSampleRates[version & 3][sampleRateIndex & 3];
}

// True for the nine rates of MPEG 1, 2 and 2.5.
inline bool isSampleRate(uint32_t hz) {
    for (const auto& row : table::kSampleRates) {
        for (const uint32_t rate : row) {
            if (rate != 0 && rate == hz) {
                return true;
            }
        }
    }
    return false;
}

// kbit/s; 0 for free format (index 0), index 15, layer 0 or the reserved version.
inline uint16_t bitrate(uint8_t version, uint8_t layer, uint8_t bitrateIndex) {
    if ((version & 3) == 1) {
        return 0;
    }
    return table::kBitrates[(version & 3) == kMpeg1 ? 1 : 0][layer & 3][bitrateIndex & 15];
}

// The 11-bit sync, and version, layer, bit rate (not free format), sample
// rate and emphasis all usable.
inline bool isFrameHeader(const uint8_t* b) {
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && version(b) != 1 && layer(b) != 0 &&
           bitrateIndex(b) != 0 && bitrateIndex(b) != 15 && sampleRateIndex(b) != 3 &&
           (b[3] & 3) != 2;
}

// Bytes of a frame of this version and layer (header bits) at kbps and
// rate Hz, with padding 0 or 1; 0 for a rate or bit rate of 0.
inline uint32_t frameLength(uint8_t version, uint8_t layer, uint32_t kbps, uint32_t rate,
                            uint32_t padding) {
    const uint32_t bitsPerSecond = kbps * 1000u;
    if (rate == 0 || bitsPerSecond == 0) {
        return 0;
    }
    if (layer == kLayer1) {
        return (12 * bitsPerSecond / rate + padding) * 4;
    }
    // Layer III of MPEG 2 and 2.5 has half the samples per frame.
    const uint32_t coefficient = layer == kLayer3 && version != kMpeg1 ? 72 : 144;
    return coefficient * bitsPerSecond / rate + padding;
}

// Bytes of the frame a valid header starts, padding included.
inline uint32_t frameLength(const uint8_t* b) {
    return frameLength(version(b), layer(b), bitrate(version(b), layer(b), bitrateIndex(b)),
                       sampleRate(version(b), sampleRateIndex(b)), padding(b));
}

// The longest frame: Layer II of MPEG 2.5 at 160 kbit/s and 8 kHz, padded.
inline constexpr uint32_t kMaxFrameLength = 2881;

// Two valid headers of one stream: version, layer, sample rate, and mono or
// not, agree.
inline bool sameStream(const uint8_t* a, const uint8_t* b) {
    return version(a) == version(b) && layer(a) == layer(b) &&
           sampleRateIndex(a) == sampleRateIndex(b) &&
           (channelMode(a) == 3) == (channelMode(b) == 3);
}

// PCM samples per channel in one frame: 384 for Layer I, 1152 for Layer II
// and Layer III of MPEG 1, 576 for Layer III of MPEG 2 and 2.5.
inline uint32_t samplesPerFrame(uint8_t version, uint8_t layer) {
    if (layer == kLayer1) {
        return 384;
    }
    return layer == kLayer3 && version != kMpeg1 ? 576 : 1152;
}

}  // namespace mpeg
