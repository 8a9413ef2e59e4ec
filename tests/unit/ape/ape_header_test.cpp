/*
 * Checks the fixed-size start of an APE file in three ways: writing and reading it back, refusing
 * starts that cannot be parsed, and judging whether the header's numbers are possible in a file of
 * a given size. Parsing and judging are separate steps: parse looks at the bytes, fits at the
 * values, so a header can be parsed and still not fit.
 */
#include "formats/ape/ape_header.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ApeHeader, SerializeAndParseAgree) {
    ApeHeader h;
    // Twelve bytes are three entries of four bytes, matching the three frames set below.
    h.seekTableBytes = 12;
    h.headerDataBytes = 44;
    // Needs more than 32 bits, so a lost upper half would show.
    h.frameDataBytes = 0x123456789ull;
    h.terminatingDataBytes = 3;
    for (int i = 0; i < 16; ++i) {
        // Gives 0x00, 0x11 and so on up to 0xFF, sixteen different bytes that reveal a swapped
        // order.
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
    // In little-endian order: the magic, version 0x0F96 = 3990, two zero bytes, a descriptor
    // length of 0x34 = 52 and a header length of 0x18 = 24. The version was not set above, so it
    // is the default.
    EXPECT_EQ(0, std::memcmp(bytes, "MAC \x96\x0F\0\0\x34\0\0\0\x18\0\0\0", 16));

    ApeHeader back;
    ASSERT_TRUE(back.parse(bytes, sizeof bytes));
    EXPECT_EQ(back.frameDataBytes, h.frameDataBytes);
    EXPECT_EQ(back.blocksPerFrame, h.blocksPerFrame);
    EXPECT_EQ(back.sampleRate, h.sampleRate);
    EXPECT_EQ(0, std::memcmp(back.md5, h.md5, 16));
    uint8_t again[ApeHeader::kBytes];
    back.serialize(again);
    // Comparing the serialized bytes also covers the fields not compared one by one above.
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
    // Byte 8 is the low byte of the descriptor length, which serialize sets to 52.
    foreign[8] = 200;
    EXPECT_FALSE(out.parse(foreign, sizeof foreign));
    // The old header layout, before version 3980.
    std::memcpy(foreign, bytes, sizeof bytes);
    // Only the low byte changes: 0x0F96 becomes 0x0F6E.
    foreign[4] = 0x6E;  // 3950
    EXPECT_FALSE(out.parse(foreign, sizeof foreign));
}

// What a file of a given size can hold: a seek entry per frame inside the
// file, the encoders' frame lengths, a last frame no longer than the others.
TEST(ApeHeader, FitsTheFile) {
    ApeHeader good;
    // Room for exactly two entries, so a third frame is one too many.
    good.seekTableBytes = 8;
    good.blocksPerFrame = 73728;
    good.finalFrameBlocks = 100;
    good.totalFrames = 2;
    const uint64_t size = 1000;
    ASSERT_TRUE(good.fits(size));
    // 84 bytes hold the descriptor, the header and the seek table, and nothing of the frames.
    EXPECT_TRUE(good.fits(52 + 24 + 8));  // the frames may be cut off
    const struct {
        const char* what;
        void (*change)(ApeHeader&);
        bool fits;
    } cases[] = {
        {"more frames than seek entries", [](ApeHeader& h) { h.totalFrames = 3; }, false},
        {"a seek table past the end", [](ApeHeader& h) { h.seekTableBytes = 4000; }, false},
        {"a million blocks a frame", [](ApeHeader& h) { h.blocksPerFrame = 1000000; }, true},
        {"more", [](ApeHeader& h) { h.blocksPerFrame = 1000001; }, false},
        {"ten million at level 5000",
         [](ApeHeader& h) {
             // Level 5000 raises the limit from one million blocks a frame to ten million.
             h.compressionLevel = 5000;
             h.blocksPerFrame = 10000000;
         },
         true},
        {"more at level 5000",
         [](ApeHeader& h) {
             h.compressionLevel = 5000;
             h.blocksPerFrame = 10000001;
         },
         false},
        {"a last frame longer than the others", [](ApeHeader& h) { h.finalFrameBlocks = 73729; },
         false},
        {"a last frame as long", [](ApeHeader& h) { h.finalFrameBlocks = 73728; }, true},
    };
    for (const auto& c : cases) {
        // Every case changes a fresh copy, so exactly one rule is tested at a time.
        ApeHeader h = good;
        c.change(h);
        EXPECT_EQ(h.fits(size), c.fits) << c.what;
    }
}

}  // namespace
