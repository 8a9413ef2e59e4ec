/*
 * Checks encodeBase64 and decodeBase64 in both directions on known pairs, then how lenient the
 * decoder is: missing padding and line breaks are accepted, while other malformed text gives no
 * value.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Base64, MatchesTheStandardVectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe", "//4="},
    };
    for (const auto& [plain, coded] : vectors) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(plain.data());
        EXPECT_EQ(encodeBase64(bytes, plain.size()), coded);
        const auto decoded = decodeBase64(coded);
        ASSERT_TRUE(decoded) << coded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
}

TEST(Base64, DecodesUnpaddedAndWrappedTextAndRefusesJunk) {
    EXPECT_EQ(decodeBase64("Zm9vYg"), (std::vector<uint8_t>{'f', 'o', 'o', 'b'}));
    EXPECT_EQ(decodeBase64("Zm9v\nYmFy\r\n"), (std::vector<uint8_t>{'f', 'o', 'o', 'b', 'a', 'r'}));
    // "Z" and "Zm9vY" end in a lone character, whose 6 bits can't fill a byte. "Zg==Zg" goes on
    // after its padding.
    for (const char* bad : {"Zm9v!", "Z", "Zg==Zg", "Zm9vY"}) {
        EXPECT_FALSE(decodeBase64(bad)) << bad;
    }
}

}  // namespace
