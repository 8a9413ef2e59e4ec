// The drivers of this platform's codec layer, as the enumeration lists them:
// the PCM converter, a decoder per format AcmStream decodes, and the Windows
// Media Audio 2 encoder of the Windows Media output.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/acm/acm_driver.h"

constexpr uint16_t kWaveFormatWmaudio2 = 0x161;

// In enumeration order; built once.
const std::vector<AcmDriverDefinition>& platformDrivers();

// The Windows Media Audio 2 formats: mono and stereo at 8, 11.025, 16, 22.05,
// 32, 44.1 and 48 kHz, each at 24 (the encoder's lowest), 32, 48, 64, 80, 96,
// 128, 160, 192, 256 and 320 kbit/s, as the records a written file carries
// (16 bits per sample, the encoder's block size and its 10 bytes of extra
// data).
const std::vector<std::vector<uint8_t>>& wmaudio2Formats();
