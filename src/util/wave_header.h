// PCM format records and the canonical 44-byte RIFF/WAVE header.
#pragma once

#include <cstdint>

#include "sxconvert.h"

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint32_t kWaveHeaderSize = 44;

// wFormatTag 1, nBlockAlign = (bits / 8) * channels in 16 bits,
// nAvgBytesPerSec = nBlockAlign * rate, cbSize 0.
WAVEFORMATEX makePcmFormat(uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels);

// Writes the header for audioBytes of data followed by terminatingBytes more:
// RIFF size audioBytes + terminatingBytes + 36, data size audioBytes.
void writeWaveHeader(uint8_t header[kWaveHeaderSize], uint32_t audioBytes,
                     const WAVEFORMATEX& format, uint32_t terminatingBytes);

// An RF64 file's start: "RF64", "WAVE", a "ds64" chunk with the 64-bit
// sizes, the 16-byte "fmt " chunk, and the "data" chunk header, whose 32-bit
// sizes say 0xFFFFFFFF.
constexpr uint32_t kRf64HeaderSize = kWaveHeaderSize + 36;

// Writes the RF64 start for audioBytes of data (the file is
// kRf64HeaderSize + audioBytes long).
void writeRf64Header(uint8_t header[kRf64HeaderSize], uint64_t audioBytes,
                     const WAVEFORMATEX& format);

// Little-endian stores and loads.
inline void putLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
inline void putLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
inline uint16_t getLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t getLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t getLe64(const uint8_t* p) {
    return static_cast<uint64_t>(getLe32(p)) | (static_cast<uint64_t>(getLe32(p + 4)) << 32);
}

// Big-endian stores and loads (IFF files).
inline void putBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void putBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}
inline uint16_t getBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t getBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
