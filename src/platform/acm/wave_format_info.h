// What a WAVEFORMATEX record describes: its effective format tag (for an
// extensible record, the subformat's), and for PCM and IEEE float data the
// kind of sample. Shared by the codec layer and the PCM converter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sxconvert.h"

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatAdpcm = 2;
constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatAlaw = 6;
constexpr uint16_t kWaveFormatMulaw = 7;
constexpr uint16_t kWaveFormatImaAdpcm = 0x11;
constexpr uint16_t kWaveFormatGsm610 = 0x31;
constexpr uint16_t kWaveFormatMpeg = 0x50;
constexpr uint16_t kWaveFormatMpegLayer3 = 0x55;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// Interleaved little-endian samples; U8 is offset binary, the others signed.
enum class SampleKind : uint8_t { None, U8, S16, S24, S32, F32, F64 };

// The bytes of one sample of the kind; 0 for None.
uint32_t sampleKindBytes(SampleKind kind);

struct WaveFormatInfo {
    uint16_t tag = 0;        // the subformat's tag for an extensible record
    uint16_t storedTag = 0;  // wFormatTag as stored
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;  // the container size for extensible records
    uint32_t channelMask = 0;    // extensible records only
    SampleKind kind = SampleKind::None;
    // The codec-specific bytes after cbSize (after the extensible part for an
    // extensible record), inside the record; null when there are none.
    const uint8_t* extra = nullptr;
    uint32_t extraSize = 0;

    // Reads a record of recordSize bytes. cbSize is believed only as far as the
    // record reaches; a record under 14 bytes describes nothing (tag 0).
    static WaveFormatInfo describe(const void* record, size_t recordSize);
    // The same for a record whose cbSize + 18 bytes are all readable.
    static WaveFormatInfo describe(const WAVEFORMATEX& record);

    // PCM or float samples with a usable channel count and rate.
    bool isPcm() const { return kind != SampleKind::None; }
    uint32_t bytesPerSample() const { return sampleKindBytes(kind); }
    uint32_t frameBytes() const { return bytesPerSample() * channels; }
};
