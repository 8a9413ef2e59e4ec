/*
 * Translates between AIFF's big-endian headers and samples and the little-endian PCM of the chain.
 * On reading, parseCommon() turns a COMM chunk into an AiffFormat, whose pcm() names the matching
 * chain format and which steers aiffToPcm(). On writing, writeAiffHeader() fills a buffer of
 * aiffHeaderSize() bytes and pcmToAiff() converts the samples to match it. The functions keep no
 * state, and samples are converted in place.
 */
#include "formats/aiff/aiff_header.h"

#include <algorithm>
#include <cstring>

#include "platform/acm/wave_format_info.h"
#include "util/riff_file.h"
#include "util/wave_header.h"

namespace {

constexpr uint16_t kExtendedBias = 16383;
constexpr uint32_t kAifcVersion1 = 0xA2805140;  // the FVER of AIFF-C version 1

// Reverses each sample's bytes.
void swapSamples(uint8_t* data, size_t bytes, uint16_t width) {
    // An incomplete sample at the end stays as it is. width must be at least 1, or the loop would
    // not advance.
    for (size_t at = 0; at + width <= bytes; at += width) {
        std::reverse(data + at, data + at + width);
    }
}

// AIFF stores 8-bit samples signed, the chain unsigned. Flipping the top bit shifts the value by
// 128, so 0x80 (-128) becomes 0 and 0 becomes 0x80; the same step undoes itself and serves both
// directions.
void flipSign(uint8_t* data, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        data[i] ^= 0x80;
    }
}

bool isFloat(const WAVEFORMATEX& format) {
    return format.wFormatTag == kWaveFormatIeeeFloat;
}

}  // namespace

uint16_t AiffFormat::sampleBytes() const {
    switch (samples) {
        case AiffSamples::Float32:
            return 4;
        case AiffSamples::Float64:
            return 8;
        default:
            // Rounds up to whole bytes: 12 bits take 2, 20 bits take 3. AIFF aligns such samples
            // to the top of their bytes, so they are already at full scale in the wider width.
            return static_cast<uint16_t>((bits + 7) / 8);
    }
}

WAVEFORMATEX AiffFormat::pcm() const {
    WAVEFORMATEX format{};
    format.wFormatTag = isFloat()                             ? kWaveFormatIeeeFloat
                        : samples == AiffSamples::Unsupported ? 0
                                                              : WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = static_cast<uint16_t>(sampleBytes() * 8);
    format.nBlockAlign = static_cast<uint16_t>(channels * sampleBytes());
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    return format;
}

// The format is a sign bit, a 15-bit exponent and a 64-bit mantissa whose top bit is the integer
// 1. For 44100 the exponent is 16398, so power is 15, and the mantissa AC44 followed by zeros,
// shifted right by 48, gives 44100.
uint32_t rateOfExtended(const uint8_t bytes[10]) {
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) {
        mantissa = (mantissa << 8) | bytes[i];
    }
    // Negative values, and values whose integer part needs more than 32 bits.
    const int power = exponent - kExtendedBias;
    if ((bytes[0] & 0x80) != 0 || power < 0 || power > 31) {
        return 0;
    }
    const int shift = 63 - power;
    const uint64_t whole = mantissa >> shift;
    // The highest bit shifted out is the half: 22050.5 gives 22051. shift is at least 32 here, so
    // shift - 1 is valid.
    const bool up = ((mantissa >> (shift - 1)) & 1) != 0;
    return whole + up > UINT32_MAX ? 0 : static_cast<uint32_t>(whole + up);
}

void putExtended(uint8_t bytes[10], uint32_t rate) {
    std::memset(bytes, 0, 10);
    // Zero has no top bit for the loop below to find; its extended form is all zero bytes.
    if (rate == 0) {
        return;
    }
    int power = 31;
    while ((rate >> power) == 0) {
        --power;
    }
    // Moves the highest set bit to bit 63. For 8000 power is 12, the exponent 16395 and the bytes
    // start 40 0B FA 00.
    const uint64_t mantissa = uint64_t{rate} << (63 - power);
    const uint16_t exponent = static_cast<uint16_t>(kExtendedBias + power);
    bytes[0] = static_cast<uint8_t>(exponent >> 8);
    bytes[1] = static_cast<uint8_t>(exponent);
    for (int i = 0; i < 8; ++i) {
        bytes[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
    }
}

std::optional<AiffFormat> parseCommon(const uint8_t* body, size_t size, bool aifc) {
    // Channels, frames, bits and rate take 2 + 4 + 2 + 10 bytes; AIFF-C adds a 4-byte compression
    // type. The name after it is not read.
    if (size < (aifc ? 22u : 18u)) {
        return std::nullopt;
    }
    AiffFormat format;
    format.channels = getBe16(body);
    format.frames = getBe32(body + 2);
    format.bits = getBe16(body + 6);
    format.rate = rateOfExtended(body + 8);
    if (aifc) {
        switch (getLe32(body + 18)) {
            case riff::id("NONE"):
            case riff::id("twos"):
            case riff::id("in24"):
            case riff::id("in32"):
                break;
            case riff::id("sowt"):
                format.samples = AiffSamples::LittleEndian;
                break;
            case riff::id("fl32"):
            case riff::id("FL32"):
                format.samples = AiffSamples::Float32;
                // The type fixes the width, whatever the chunk's own field says.
                format.bits = 32;
                break;
            case riff::id("fl64"):
            case riff::id("FL64"):
                format.samples = AiffSamples::Float64;
                format.bits = 64;
                break;
            default:
                format.samples = AiffSamples::Unsupported;
                break;
        }
    }
    // An unsupported compression is exempt from the 32-bit limit, so it comes back as Unsupported
    // and stays distinct from a malformed chunk.
    if (format.channels == 0 || format.rate == 0 || format.bits == 0 ||
        (!format.isFloat() && format.bits > 32 && format.samples != AiffSamples::Unsupported)) {
        return std::nullopt;
    }
    return format;
}

uint32_t aiffHeaderSize(const WAVEFORMATEX& format) {
    return isFloat(format) ? kAiffFloatHeaderSize : kAiffPcmHeaderSize;
}

void writeAiffHeader(uint8_t* header, const WAVEFORMATEX& format, uint32_t dataBytes) {
    const bool floating = isFloat(format);
    const uint32_t size = aiffHeaderSize(format);
    // Keeps the frame count below from dividing by zero.
    const uint32_t frameBytes = format.nBlockAlign != 0 ? format.nBlockAlign : 1;
    std::memset(header, 0, size);
    uint8_t* p = header;
    const auto put = [&p](const char* text, size_t n) {
        std::memcpy(p, text, n);
        p += n;
    };
    const auto put32 = [&p](uint32_t v) {
        putBe32(p, v);
        p += 4;
    };
    put("FORM", 4);
    // The size leaves out the 8 bytes of "FORM" and itself: 1001 bytes of PCM give 46 + 1001 + 1 =
    // 1048.
    put32(size - 8 + dataBytes + (dataBytes & 1));
    put(floating ? "AIFC" : "AIFF", 4);
    if (floating) {
        put("FVER", 4);
        put32(4);
        put32(kAifcVersion1);
    }
    put("COMM", 4);
    // The float form adds the type and its name: 18 + 4 + 14 = 36.
    put32(floating ? 36 : 18);
    putBe16(p, format.nChannels);
    p += 2;
    put32(dataBytes / frameBytes);
    putBe16(p, format.wBitsPerSample);
    p += 2;
    putExtended(p, format.nSamplesPerSec);
    p += 10;
    if (floating) {
        const bool wide = format.wBitsPerSample == 64;
        put(wide ? "fl64" : "fl32", 4);
        // The name, a Pascal string of 13 letters: 14 bytes, no pad byte.
        put(wide ? "\x0D"
                   "IEEE float 64"
                 : "\x0D"
                   "IEEE float 32",
            14);
    }
    put("SSND", 4);
    // Counts the two 4-byte fields after it and the samples, but not the pad byte.
    put32(8 + dataBytes);
    // The offset and block size fields stay 0.
}

void aiffToPcm(const AiffFormat& format, uint8_t* data, size_t bytes) {
    // "sowt" samples are already in the chain's order; their 8-bit form still needs the sign step
    // below.
    if (format.samples != AiffSamples::LittleEndian) {
        swapSamples(data, bytes, format.sampleBytes());
    }
    if (format.sampleBytes() == 1) {
        flipSign(data, bytes);
    }
}

// Swaps unconditionally, because the forms writeAiffHeader() declares are all big-endian.
void pcmToAiff(const WAVEFORMATEX& format, uint8_t* data, size_t bytes) {
    const uint16_t width = static_cast<uint16_t>(format.wBitsPerSample / 8);
    swapSamples(data, bytes, width);
    if (width == 1) {
        flipSign(data, bytes);
    }
}
