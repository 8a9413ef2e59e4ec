// The order of channels in a Vorbis stream against the order of a WAVE file
// (the order of the speaker bits of WAVE_FORMAT_EXTENSIBLE), which is the
// order PCM has between stages. Layouts of one, two and more than eight
// channels are the same in both.
#pragma once

#include <cstdint>

// For a layout of `channels` channels: the index, in a WAVE frame, of the
// sample that Vorbis channel `vorbisIndex` carries.
//   3: L C R                      WAVE: L R C
//   5: FL C FR RL RR              WAVE: FL FR C BL BR
//   6: FL C FR RL RR LFE          WAVE: FL FR C LFE BL BR
//   7: FL C FR SL SR RC LFE       WAVE: FL FR C LFE BC SL SR
//   8: FL C FR SL SR RL RR LFE    WAVE: FL FR C LFE BL BR SL SR
inline uint32_t waveIndexOfVorbisChannel(uint32_t channels, uint32_t vorbisIndex) {
    static constexpr uint8_t kOrders[9][8] = {
        {},
        {0},
        {0, 1},
        {0, 2, 1},
        {0, 1, 2, 3},
        {0, 2, 1, 3, 4},
        {0, 2, 1, 4, 5, 3},
        {0, 2, 1, 5, 6, 4, 3},
        {0, 2, 1, 6, 7, 4, 5, 3},
    };
    if (channels > 8 || vorbisIndex >= channels) {
        return vorbisIndex;
    }
    return kOrders[channels][vorbisIndex];
}

// True when the two orders differ for this channel count.
inline bool vorbisOrderDiffers(uint32_t channels) {
    return channels == 3 || (channels >= 5 && channels <= 8);
}
