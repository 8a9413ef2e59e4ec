/*
 * Encodes one picture to a FLAC picture block, decodes it back, then checks that damaged lengths
 * are refused.
 */
#include "formats/ogg/flac_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FlacPicture, RoundTripsAndRefusesShortBlocks) {
    const TagPicture picture{3, "image/png", "d\xc3\xa9", {1, 2, 3, 4, 5}};
    const std::vector<uint8_t> block = encodeFlacPicture(picture);
    // Eight 32-bit fields, then 9 bytes of MIME type, 3 of description, 5 of data.
    EXPECT_EQ(block.size(), 32u + 9 + 3 + 5);
    EXPECT_EQ(decodeFlacPicture(block.data(), block.size()), picture);
    for (size_t cut = 0; cut < block.size(); ++cut) {
        EXPECT_FALSE(decodeFlacPicture(block.data(), cut)) << cut;
    }
    std::vector<uint8_t> huge = block;
    huge[4] = 0xFF;  // a MIME type length past the end
    EXPECT_FALSE(decodeFlacPicture(huge.data(), huge.size()));
}

}  // namespace
