/*
 * Checks a string that can be read both as UTF-16 and as a narrow string. The editing tests look
 * at both forms after a change, since an edit of one must show in the other. The conversion tests
 * separate two narrow forms: ansi() is for text and replaces what cannot be encoded, while path()
 * is for file names and must give back the exact bytes the name came with. A string that was never
 * set stays distinct from an empty one, though most reads treat the two alike.
 */
#include "util/dual_string.h"

#include <gtest/gtest.h>

namespace {

TEST(DualString, LowerCaseLengthAndIndex) {
    DualString s(u"C:\\Music\\Song.WAV");
    s.toLower();
    EXPECT_EQ(s.text(), u"c:\\music\\song.wav");
    EXPECT_STREQ(s.ansi(), "c:\\music\\song.wav");
    EXPECT_EQ(s.length(), 17u);
    // Index 13 is the dot, so 14 is the first letter of the extension, already in lower case.
    EXPECT_EQ(*s.at(14), u'w');
}

// The result is the index of the first match, or -1. An empty pattern is never found, unlike with
// the standard strings, where it matches at 0.
TEST(DualString, Find) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        int32_t expected;
    };
    const Case cases[] = {
        {u"a\\b\\c", u"\\", 1}, {u"abc\\", u"\\", 3},  {u"\\", u"\\", 0}, {u"", u"\\", -1},
        {u"ab", u"abc", -1},    {u"abcabc", u"ca", 2}, {u"abc", u"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DualString(c.text).find(DualString(c.pattern)), c.expected)
            << toUtf8(c.text) << " / " << toUtf8(c.pattern);
    }
}

// Ranges are not shortened to fit: mid(3, 3) on five characters gives an empty string, not "de",
// and erase(3, 5) on four characters changes nothing.
TEST(DualString, MidEraseTrim) {
    EXPECT_EQ(DualString(u"abcde").mid(2, 3).text(), u"cde");
    EXPECT_EQ(DualString(u"abcde").mid(3, 3).text(), u"");

    DualString s(u"abcd");
    s.erase(1, 2);
    EXPECT_EQ(s.text(), u"ad");
    EXPECT_STREQ(s.ansi(), "ad");
    DualString t(u"abcd");
    t.erase(3, 5);
    EXPECT_EQ(t.text(), u"abcd");

    DualString x(u"   x  ");
    x.trim();
    EXPECT_EQ(x.text(), u"x");
    DualString spaces(u"    ");
    spaces.trim();
    EXPECT_EQ(spaces.text(), u"");
    // Only spaces are trimmed; the leading tab stays while the trailing space goes.
    DualString tab(u"\tx ");
    tab.trim();
    EXPECT_EQ(tab.text(), u"\tx");
}

// A leading zero does not mean octal: "042" is 42, not 34. An absent string counts as 0 and
// compares equal to "".
TEST(DualString, ToIntAndEquals) {
    EXPECT_EQ(DualString(u"042").toInt(), 42);
    EXPECT_EQ(DualString().toInt(), 0);
    EXPECT_TRUE(DualString().equals(""));
    EXPECT_FALSE(DualString().notEquals(""));
    EXPECT_TRUE(DualString(u"").equals(""));
    EXPECT_TRUE(DualString(u"abc").equals("abc"));
    EXPECT_FALSE(DualString(u"abc").equals("abd"));
}

// Only wide() tells the two apart, with a null pointer for the absent string. path() gives an
// empty string for it, so its result can be used without a null check.
TEST(DualString, AbsentDiffersFromEmpty) {
    EXPECT_EQ(DualString().wide(), nullptr);
    EXPECT_EQ(DualString(static_cast<const char16_t*>(nullptr)).wide(), nullptr);
    ASSERT_NE(DualString(u"").wide(), nullptr);
    EXPECT_STREQ(DualString(u"").ansi(), "");
    EXPECT_STREQ(DualString().path(), "");
}

// The chain mixes UTF-16 literals, another DualString and a narrow literal, and has to leave its
// first operand unchanged.
TEST(DualString, ConcatenationLeavesOperandsAlone) {
    const DualString a(u"dir/");
    const DualString b = a + u"file" + DualString(u".wav") + ".tmp";
    EXPECT_EQ(a.text(), u"dir/");
    EXPECT_EQ(b.text(), u"dir/file.wav.tmp");
    DualString c(u"x");
    c += u"y";
    c += DualString(u"z");
    EXPECT_STREQ(c.ansi(), "xyz");
}

// The first three cases need two, three and four bytes; the last of them is a surrogate pair in
// UTF-16 that must become one four-byte sequence.
TEST(DualString, NarrowFormIsUtf8) {
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    const Case cases[] = {
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
        {std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},  // lone surrogate
    };
    for (const Case& c : cases) {
        DualString s(c.wide);
        EXPECT_EQ(std::string(s.ansi()), c.narrow);
        // The lone surrogate became U+FFFD, so the way back cannot restore it and is not checked.
        if (c.wide[0] != 0xD800) {
            EXPECT_EQ(DualString(c.narrow.c_str()).text(), c.wide);
        }
    }
}

// A name's bytes that are not UTF-8 cross as U+DC80..U+DCFF, one per byte
// (as Python's surrogateescape), never a read past the text, and come back as
// the same bytes; text keeps U+FFFD for them.
TEST(DualString, NamesThatAreNotUtf8ComeBackAsTheirBytes) {
    // Each byte b that is not part of valid UTF-8 becomes the unit 0xDC00 + b, so 0xE9 gives
    // 0xDCE9. An invalid sequence is escaped byte by byte: the overlong one gives three units, and
    // the z after it is kept.
    struct Case {
        std::string bytes;
        std::u16string wide;
    };
    const Case cases[] = {
        {"lat\xe9.wav", u"lat\xDCE9.wav"},                  // Latin-1
        {"a\xc3", u"a\xDCC3"},                              // cut short
        {"\xe0\x80\x80z", u"\xDCE0\xDC80\xDC80z"},          // overlong
        {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
        {"\xff\xfe", u"\xDCFF\xDCFE"},
        {"caf\xc3\xa9 \xe9", u"caf\u00e9 \xDCE9"},  // valid UTF-8 beside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const DualString name(c.bytes.c_str());
        EXPECT_EQ(name.text(), c.wide);
        EXPECT_EQ(std::string(name.path()), c.bytes);
        // The wide form alone must be enough to rebuild the bytes, without the narrow string the
        // name was made from.
        EXPECT_EQ(std::string(DualString(c.wide).path()), c.bytes);
        // The plain text conversion must not produce these units, since they have a meaning only
        // in names.
        EXPECT_EQ(toUtf16(c.bytes).find_first_of(u"\xDCE9\xDCC3\xDC80\xDCFF"),
                  std::u16string::npos);
    }
    EXPECT_EQ(toUtf16("a\xc3"), u"a\uFFFD");
    // As text the whole three-byte sequence becomes a single U+FFFD, where a name keeps one unit
    // for each byte.
    EXPECT_EQ(toUtf16("\xe0\x80\x80z"), u"\uFFFDz");
    EXPECT_EQ(toUtf8(u"\xDCE9"), "\xef\xbf\xbd");
    // Other lone surrogates are no bytes: U+FFFD in names too.
    EXPECT_EQ(std::string(DualString(std::u16string(1, char16_t(0xDC41))).path()), "\xef\xbf\xbd");
}

// A null source is an error here, although a DualString made from a null pointer is simply absent.
// A null destination is refused as well.
TEST(DualString, NullSourceIsInvalidArgument) {
    std::string narrow;
    std::u16string wide;
    EXPECT_EQ(utf16ToUtf8(nullptr, &narrow), E_INVALIDARG);
    EXPECT_EQ(utf8ToUtf16(nullptr, &wide), E_INVALIDARG);
    EXPECT_EQ(utf16ToUtf8(u"a", nullptr), E_INVALIDARG);
}

}  // namespace
