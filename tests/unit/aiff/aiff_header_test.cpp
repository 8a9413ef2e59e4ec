/*
 * Checks the conversions between AIFF's format chunk and sample data and the values the program
 * works with. The sample rate is tested in both directions as an 80-bit extended number, then the
 * chunk fields that parseCommon accepts or refuses, then the change of byte order in both
 * directions. The chunk bodies are built in memory by common(), which writes the rate with
 * putExtended, so the parsing tests rely on the function that the first test compares with fixed
 * bytes.
 */
#include "formats/aiff/aiff_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using Extended = std::array<uint8_t, 10>;

// Rates with their 80-bit extended bytes as AIFF writers store them.
struct RateCase {
    uint32_t rate;
    Extended bytes;
};

// For 44100 the exponent 0x400E is 16383 + 15, and the leading mantissa bytes 0xAC44 are 44100
// with their top bit at position 15, so the value is 44100 itself. With 0x400C the same mantissa
// gives a quarter of that, 11025. The last two rows are the largest rate 32 bits can hold and the
// smallest above 0.
const RateCase kRates[] = {
    {1000, {0x40, 0x08, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
    {8000, {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
    {11025, {0x40, 0x0C, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
    {22050, {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
    {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
    {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
    {96000, {0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
    {37800, {0x40, 0x0E, 0x93, 0xA8, 0, 0, 0, 0, 0, 0}},
    {768000, {0x40, 0x12, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
    {4294967295u, {0x40, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
    {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(AiffExtendedRate, WritesAndReadsEveryRateExactly) {
    for (const RateCase& c : kRates) {
        Extended written{};
        putExtended(written.data(), c.rate);
        EXPECT_EQ(written, c.bytes) << c.rate;
        EXPECT_EQ(rateOfExtended(c.bytes.data()), c.rate) << c.rate;
    }
}

// A value with a fraction reads as the nearest integer; values no rate can
// be read as 0.
TEST(AiffExtendedRate, FractionsRoundAndImpossibleValuesAreZero) {
    // With exponent 0x400E the first two mantissa bytes are the whole part and the next byte
    // starts at one half: 0x80 is .5 and goes up, 0x7F 0xFF stays below. A plain 0.5 still gives
    // 0, not 1, and 4294967295.5 gives 0 because its rounded value no longer fits in 32 bits.
    const struct {
        Extended bytes;
        uint32_t rate;
    } cases[] = {
        {{0x40, 0x0E, 0xAC, 0x45, 0x00, 0, 0, 0, 0, 0}, 44101},     // 44101.0
        {{0x40, 0x0E, 0xAC, 0x44, 0x80, 0, 0, 0, 0, 0}, 44101},     // 44100.5
        {{0x40, 0x0E, 0xAC, 0x44, 0x7F, 0xFF, 0, 0, 0, 0}, 44100},  // just below .5
        {{0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},               // 0.5
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},                        // 0
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0},            // -44100
        {{0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},               // 2^32
        {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},               // infinity
        {{0x40, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}, 0},   // rounds up to 2^32
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rateOfExtended(c.bytes.data()), c.rate);
    }
}

// Builds the chunk body parseCommon reads, big-endian: channels in 2 bytes, frames in 4, bits in 2
// and the rate in 10, which makes 18. A compression code and the empty name bring it to 24.
// compression must point to at least four characters; its terminator is not copied.
std::vector<uint8_t> common(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate,
                            const char* compression = nullptr) {
    std::vector<uint8_t> body(18);
    body[0] = static_cast<uint8_t>(channels >> 8);
    body[1] = static_cast<uint8_t>(channels);
    for (int i = 0; i < 4; ++i) {
        body[2 + i] = static_cast<uint8_t>(frames >> (24 - 8 * i));
    }
    body[6] = static_cast<uint8_t>(bits >> 8);
    body[7] = static_cast<uint8_t>(bits);
    putExtended(body.data() + 8, rate);
    if (compression != nullptr) {
        body.insert(body.end(), compression, compression + 4);
        body.push_back(0);  // an empty name
        body.push_back(0);
    }
    return body;
}

TEST(AiffCommon, ReadsEachCompressionItKnowsAndRefusesTheRest) {
    const struct {
        const char* compression;  // null: plain AIFF
        uint16_t bits;
        bool read;
        AiffSamples samples;
        // The width after widening to whole bytes, so 12 bits become 16. Tag 1 is integer PCM and
        // 3 is float; an unsupported compression is still parsed, but its tag is 0.
        uint16_t pcmBits;
        uint16_t tag;
    } cases[] = {
        {nullptr, 16, true, AiffSamples::BigEndian, 16, 1},
        {nullptr, 12, true, AiffSamples::BigEndian, 16, 1},  // in two bytes
        {nullptr, 24, true, AiffSamples::BigEndian, 24, 1},
        {nullptr, 8, true, AiffSamples::BigEndian, 8, 1},
        {nullptr, 33, false, {}, 0, 0},
        {nullptr, 0, false, {}, 0, 0},
        {"NONE", 32, true, AiffSamples::BigEndian, 32, 1},
        {"twos", 16, true, AiffSamples::BigEndian, 16, 1},
        {"sowt", 24, true, AiffSamples::LittleEndian, 24, 1},
        {"fl32", 32, true, AiffSamples::Float32, 32, 3},
        {"FL32", 32, true, AiffSamples::Float32, 32, 3},
        {"fl64", 64, true, AiffSamples::Float64, 64, 3},
        {"ulaw", 16, true, AiffSamples::Unsupported, 16, 0},
        {"ima4", 16, true, AiffSamples::Unsupported, 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression != nullptr ? c.compression : "AIFF");
        const std::vector<uint8_t> body = common(2, 100, c.bits, 44100, c.compression);
        const auto format = parseCommon(body.data(), body.size(), c.compression != nullptr);
        ASSERT_EQ(format.has_value(), c.read);
        if (!format) {
            continue;
        }
        EXPECT_EQ(format->samples, c.samples);
        EXPECT_EQ(format->frames, 100u);
        const WAVEFORMATEX pcm = format->pcm();
        EXPECT_EQ(pcm.wFormatTag, c.tag);
        EXPECT_EQ(pcm.wBitsPerSample, c.pcmBits);
        EXPECT_EQ(pcm.nBlockAlign, 2 * c.pcmBits / 8);
        EXPECT_EQ(pcm.nSamplesPerSec, 44100u);
    }
}

TEST(AiffCommon, ShortChunksNoChannelsAndNoRateAreRefused) {
    std::vector<uint8_t> plain = common(2, 1, 16, 44100);
    EXPECT_FALSE(parseCommon(plain.data(), 17, false));
    std::vector<uint8_t> aifc = common(2, 1, 16, 44100, "NONE");
    // One byte short of 18 + 4 = 22, where the compression code ends.
    EXPECT_FALSE(parseCommon(aifc.data(), 21, true));
    // This body has its full length, so only the channel count can cause the refusal; the next one
    // differs in the rate alone.
    const std::vector<uint8_t> silent = common(0, 1, 16, 44100);
    EXPECT_FALSE(parseCommon(silent.data(), silent.size(), false));
    const std::vector<uint8_t> still = common(2, 1, 16, 0);
    EXPECT_FALSE(parseCommon(still.data(), still.size(), false));
}

// The chain's little-endian PCM goes into the file big-endian (8 bits
// signed) and comes back as it was.
TEST(AiffSamplesOrder, PcmRoundTripsThroughTheFilesByteOrder) {
    // Eight-bit PCM is unsigned around 0x80 while the file's samples are signed, so only the top
    // bit flips: 0x00 becomes 0x80 and 0xFF becomes 0x7F. Wider samples have their bytes reversed,
    // sample by sample.
    const struct {
        uint16_t bits;
        std::vector<uint8_t> pcm;
        std::vector<uint8_t> file;
    } cases[] = {
        {8, {0x00, 0x80, 0xFF}, {0x80, 0x00, 0x7F}},
        {16, {0x34, 0x12, 0xFF, 0x7F}, {0x12, 0x34, 0x7F, 0xFF}},
        {24, {0x56, 0x34, 0x12}, {0x12, 0x34, 0x56}},
        {32, {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78}},
    };
    for (const auto& c : cases) {
        WAVEFORMATEX format{};
        format.wFormatTag = 1;
        format.nChannels = 1;
        format.wBitsPerSample = c.bits;
        std::vector<uint8_t> data = c.pcm;
        pcmToAiff(format, data.data(), data.size());
        EXPECT_EQ(data, c.file) << c.bits;
        // samples keeps its default here, which has to mean big-endian for the way back to restore
        // the bytes.
        AiffFormat file;
        file.channels = 1;
        file.bits = c.bits;
        aiffToPcm(file, data.data(), data.size());
        EXPECT_EQ(data, c.pcm) << c.bits;
    }
}

}  // namespace
