/*
 * Tests the APE file header on its own, in memory: writing and parsing it must agree, and parsing
 * must refuse input that is too short, foreign or of the old layout.
 */
#include "codecs/ape/ape_header.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ApeHeader, SerializeAndParseAgree) {
    ApeHeader h;
    h.seekTableBytes = 12;
    h.headerDataBytes = 44;
    // Needs more than 32 bits, so that both the low and the high word of the stored length are
    // exercised.
    h.frameDataBytes = 0x123456789ull;
    h.terminatingDataBytes = 3;
    for (int i = 0; i < 16; ++i) {
        h.md5[i] = static_cast<uint8_t>(i * 17);
    }
    h.compressionLevel = 4000;
    h.formatFlags = 32;
    h.blocksPerFrame = 294912;
    h.finalFrameBlocks = 77;
    h.totalFrames = 3;
    h.bitsPerSample = 24;
    h.channels = 1;
    h.sampleRate = 96000;
    uint8_t bytes[ApeHeader::kBytes];
    h.serialize(bytes);
    // Little-endian fields after the magic: 0x0F96 is version 3990, 0x34 a descriptor of 52 bytes,
    // 0x18 a header of 24.
    EXPECT_EQ(0, std::memcmp(bytes, "MAC \x96\x0F\0\0\x34\0\0\0\x18\0\0\0", 16));

    ApeHeader back;
    ASSERT_TRUE(back.parse(bytes, sizeof bytes));
    EXPECT_EQ(back.frameDataBytes, h.frameDataBytes);
    EXPECT_EQ(back.blocksPerFrame, h.blocksPerFrame);
    EXPECT_EQ(back.sampleRate, h.sampleRate);
    EXPECT_EQ(0, std::memcmp(back.md5, h.md5, 16));
    uint8_t again[ApeHeader::kBytes];
    back.serialize(again);
    // Comparing the bytes again covers the fields not checked one by one above.
    EXPECT_EQ(0, std::memcmp(bytes, again, sizeof bytes));
}

TEST(ApeHeader, ParseRefusesShortOrForeignStarts) {
    ApeHeader h;
    uint8_t bytes[ApeHeader::kBytes];
    h.serialize(bytes);
    ApeHeader out;
    EXPECT_FALSE(out.parse(bytes, ApeHeader::kBytes - 1));
    uint8_t foreign[ApeHeader::kBytes];
    std::memcpy(foreign, bytes, sizeof bytes);
    foreign[0] = 'R';
    EXPECT_FALSE(out.parse(foreign, sizeof foreign));
    // A descriptor longer than the bytes there are.
    std::memcpy(foreign, bytes, sizeof bytes);
    // Sets the low byte of the descriptor length from 52 to 200, beyond the 76 bytes given.
    foreign[8] = 200;
    EXPECT_FALSE(out.parse(foreign, sizeof foreign));
    // The old header layout, before version 3980.
    std::memcpy(foreign, bytes, sizeof bytes);
    // The high byte stays 0x0F, so the version becomes 0x0F6E.
    foreign[4] = 0x6E;  // 3950
    EXPECT_FALSE(out.parse(foreign, sizeof foreign));
}

}  // namespace
