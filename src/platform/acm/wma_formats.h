// The rates and bit rates of the Windows Media Audio 2 encoder's formats, each
// rate with each bit rate, for one or two channels. Header-only, so the tool
// tells a user the very values the codec list holds.
#pragma once

#include <cstdint>

inline constexpr uint32_t kWmaRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
inline constexpr uint32_t kWmaKbps[] = {24, 32, 48, 64, 80, 96, 128, 160, 192, 256, 320};
inline constexpr uint32_t kWmaMaxChannels = 2;
