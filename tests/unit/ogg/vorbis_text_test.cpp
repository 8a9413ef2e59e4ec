// The UTF-8 form of comment values.
#include "formats/ogg/vorbis_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pairs the bytes of a comment value with the text they decode to and with whether decoding
// reached their end. Decoding stops at the first sequence it can't finish and keeps the text
// before it, while encoding turns UTF-16 back into bytes and joins surrogate pairs.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string text;
    bool complete;
};

TEST(VorbisText, Decodes) {
    // A continuation byte in lead position is taken as a two-byte lead: 0x81 0x81 gives (1 << 6) |
    // 1 = 0x41. F4 90 80 80 would be 0x110000, just past the last character.
    const DecodeCase cases[] = {
        {"ascii", "Hello", u"Hello", true},
        {"two bytes", "caf\xC3\xA9", u"caf\u00E9", true},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC", true},
        {"four bytes give a pair",
         "a\xF0\x9D\x84\x9E"
         "b",
         u"a\U0001D11Eb", true},
        {"highest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        {"cut after a lead", "ab\xC3", u"ab", false},
        {"cut inside three", "x\xE2\x82", u"x", false},
        {"cut inside four", "x\xF0\x9D\x84", u"x", false},
        {"bad continuation stops", "a\xC3(b", u"a", false},
        {"four bytes above U+10FFFF stop", "a\xF4\x90\x80\x80", u"a", false},
        {"continuation as lead: two-byte form", "\x81\x81", u"\u0041", true},
        {"empty", "", u"", true},
    };
    for (const DecodeCase& c : cases) {
        // Starts as the opposite of what is expected, so a decoder that never sets it fails the
        // case.
        bool complete = !c.complete;
        EXPECT_EQ(decodeCommentText(c.bytes, &complete), c.text) << c.name;
        EXPECT_EQ(complete, c.complete) << c.name;
    }
}

// U+07FF is the last character of two bytes and U+0800 the first of three, so that pair checks the
// boundary from both sides.
TEST(VorbisText, Encodes) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"Hi", "Hi"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        // A lone surrogate keeps the three-byte form.
        {std::u16string(1, char16_t{0xD834}), "\xED\xA0\xB4"},
        {std::u16string(1, char16_t{0xDD1E}) + u"x", "\xED\xB4\x9Ex"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeCommentText(c.text), c.bytes);
    }
}

TEST(VorbisText, RoundTripsOutsideTheBasicPlane) {
    const std::u16string text = u"\U0001F3B5 Ünïcödé \U00020000";
    EXPECT_EQ(decodeCommentText(encodeCommentText(text)), text);
}

}  // namespace
