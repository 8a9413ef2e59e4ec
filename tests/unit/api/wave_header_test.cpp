/*
 * Checks the two header builders of the library against hand-computed values: first the format
 * structure with its derived sizes, then the 44-byte WAV header that embeds that structure, read
 * back by byte offset.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sxconvert.h"
#include "util/wave_header.h"

namespace {

TEST(FillWaveFormatEx, Fields) {
    struct Case {
        int32_t rate, bits, channels;
        uint16_t blockAlign;
        uint32_t bytesPerSec;
    };
    const Case cases[] = {
        {44100, 16, 2, 4, 176400},
        {44100, 12, 2, 2, 88200},  // bits are divided by 8 before the product
        {8000, 8, 1, 1, 8000},
        {96000, 24, 2, 6, 576000},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX format;
        // The nonzero fill makes a field that is left unwritten fail, above all cbSize, which must
        // come out as 0.
        std::memset(&format, 0xAB, sizeof format);
        EXPECT_EQ(FillWaveFormatEx(&format, c.rate, c.bits, c.channels), 0);
        EXPECT_EQ(format.wFormatTag, 1);
        EXPECT_EQ(format.nChannels, c.channels);
        EXPECT_EQ(format.nSamplesPerSec, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(format.wBitsPerSample, c.bits);
        EXPECT_EQ(format.nBlockAlign, c.blockAlign);
        EXPECT_EQ(format.nAvgBytesPerSec, c.bytesPerSec);
        EXPECT_EQ(format.cbSize, 0);
    }
}

TEST(FillWaveHeader, Sizes) {
    WAVEFORMATEX format;
    FillWaveFormatEx(&format, 44100, 16, 2);
    struct Case {
        int32_t audio, terminating;
        uint32_t riff, data;
    };
    // The RIFF size is audio + terminating + 36, the 44 header bytes less the 8 of the tag and
    // size themselves: 1000 + 24 + 36 = 1060. The data size leaves the terminating bytes out.
    const Case cases[] = {
        {1000, 0, 1036, 1000}, {1000, 24, 1060, 1000}, {176400, 0, 176436, 176400}};
    for (const Case& c : cases) {
        uint8_t header[44];
        EXPECT_EQ(FillWaveHeader(header, c.audio, &format, c.terminating), 0);
        EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
        EXPECT_EQ(getLe32(header + 4), c.riff);
        EXPECT_EQ(std::memcmp(header + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(getLe32(header + 16), 16u);
        // The fmt chunk is 16 bytes long, so cbSize, which follows those bytes in the structure,
        // is not part of it.
        EXPECT_EQ(std::memcmp(header + 20, &format, 16), 0);
        EXPECT_EQ(std::memcmp(header + 36, "data", 4), 0);
        EXPECT_EQ(getLe32(header + 40), c.data);
    }
}

}  // namespace
