// The "COMM" chunk of AIFF and AIFF-C files, the 80-bit extended sample rate
// it holds, and the sample layouts the files store: what a sample of the
// file is in the chain's PCM (little-endian, 8 bits unsigned, float as
// IEEE float), and the header this library writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sxconvert.h"

enum class AiffSamples : uint8_t {
    BigEndian,     // AIFF, AIFF-C "NONE", "twos", "in24", "in32"
    LittleEndian,  // AIFF-C "sowt"
    Float32,       // AIFF-C "fl32"
    Float64,       // AIFF-C "fl64"
    Unsupported,   // another AIFF-C compression (a codec): not decoded here
};

struct AiffFormat {
    uint16_t channels = 0;
    uint32_t frames = 0;  // as the chunk says
    uint16_t bits = 0;    // of the samples' values
    uint32_t rate = 0;    // Hz, the extended value rounded to the nearest
    AiffSamples samples = AiffSamples::BigEndian;

    // Bytes of one sample in the file and in the chain.
    uint16_t sampleBytes() const;
    bool isFloat() const {
        return samples == AiffSamples::Float32 || samples == AiffSamples::Float64;
    }
    // The chain's PCM of these samples: PCM of whole bytes, or IEEE float;
    // format tag 0 for an unsupported compression.
    WAVEFORMATEX pcm() const;
};

// An 80-bit extended value as a rate: the integer nearest it; 0 for a value
// below 1 or above 2^32 - 1, and for NaN and infinity.
uint32_t rateOfExtended(const uint8_t bytes[10]);
// A rate as an 80-bit extended value; exact for every rate.
void putExtended(uint8_t bytes[10], uint32_t rate);

// The format a COMM chunk body of size bytes describes (aifc: the file's form
// is "AIFC" and the body holds a compression type); nullopt when it is cut
// short, or holds no channels, no rate or a sample size other than 1 to 32
// bits (32 or 64 for float). A compression this library does not read gives
// AiffSamples::Unsupported.
std::optional<AiffFormat> parseCommon(const uint8_t* body, size_t size, bool aifc);

// The start of a file this library writes, up to the samples: "FORM" and
// "AIFF" with "COMM" and "SSND" for PCM; "AIFC" with "FVER", a COMM with
// "fl32" or "fl64", and "SSND" for float. kAiffPcmHeaderSize and
// kAiffFloatHeaderSize bytes.
constexpr uint32_t kAiffPcmHeaderSize = 54;
constexpr uint32_t kAiffFloatHeaderSize = 84;
uint32_t aiffHeaderSize(const WAVEFORMATEX& format);
// Writes the header for dataBytes of samples of format (PCM or IEEE float,
// as the chain gives them) into header (aiffHeaderSize bytes). The FORM size
// counts a pad byte after odd data.
void writeAiffHeader(uint8_t* header, const WAVEFORMATEX& format, uint32_t dataBytes);

// The samples of the file in the chain's PCM, in place: byte order and the
// sign of 8-bit samples.
void aiffToPcm(const AiffFormat& format, uint8_t* data, size_t bytes);
// The chain's PCM of format as AIFF writes it, in place.
void pcmToAiff(const WAVEFORMATEX& format, uint8_t* data, size_t bytes);
