// SXGetLastError and SXFormatError as a host sees them.
#include <gtest/gtest.h>

#include <string>

#include "conversion.h"
#include "sxconvert.h"
#include "test_support.h"

namespace {

using sxtest::TempDir;

constexpr int32_t kDiskFull = static_cast<int32_t>(0x80070070);
constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);

std::u16string formatted(int32_t code) {
    SXCHAR text[256];
    const int32_t length = SXFormatError(code, text, 256);
    EXPECT_EQ(static_cast<size_t>(length), std::char_traits<char16_t>::length(text));
    return text;
}

TEST(ErrorsExport, TextsOfCodes) {
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0xC00D0BC2, "The requested audio codec is not installed on this system"},
        {0xC00D0011, "Index %1 is invalid"},
        {0x80070070, "The disk is full"},
        {0x80070002, "No such file or directory"},
        {0x80070005, "Permission denied"},
        {0x80004005, "Unspecified error"},
        {0xA0530001, "Unsupported input format"},
        {0xA0530002, "Unsupported output format"},
        {0xA0530003, "The encoder library could not be loaded"},
        {0xC00E0200, "No codec can convert between these formats"},
        {0x80070013, "Read-only file system"},  // the errno text of EROFS
        {0xC00D002B, "Unknown error 0xC00D002B"},
        {0x12345678, "Unknown error 0x12345678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sxtest::u8(formatted(static_cast<int32_t>(c.code))), c.text)
            << std::hex << c.code;
    }
}

TEST(ErrorsExport, FormatErrorTruncatesAndReportsTheWholeLength) {
    const std::string whole = "The disk is full";
    SXCHAR text[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(SXFormatError(kDiskFull, text, 5), static_cast<int32_t>(whole.size()));
    EXPECT_EQ(sxtest::u8(text), "The ");
    EXPECT_EQ(SXFormatError(kDiskFull, nullptr, 0), static_cast<int32_t>(whole.size()));
    SXCHAR untouched[1] = {u'x'};
    SXFormatError(kDiskFull, untouched, 0);
    EXPECT_EQ(untouched[0], u'x');
}

// A bad input, an unsupported request and a failing write give different
// codes, and a conversion that succeeds clears the code.
TEST(ErrorsExport, LastErrorOfConversions) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 0.5);
    sxtest::writeFile(dir.file("damaged.wav"), std::string(300, 'x'));
    sxtest::writeFile(dir.file("song.flac"), std::string(300, 'x'));

    sxtest::Request unknownOutput;
    unknownOutput.outputType = 0x1234;
    const struct {
        std::string input;
        sxtest::Request request;
        int32_t code;
    } cases[] = {
        {dir.file("missing.wav"), {}, kFileNotFound},
        {dir.file("damaged.wav"), {}, SX_E_BAD_INPUT},
        {dir.file("song.flac"), {}, SX_E_UNSUPPORTED_INPUT},
        {tone, unknownOutput, SX_E_UNSUPPORTED_OUTPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sxtest::convert(c.input, dir.file("out.wav"), c.request), -1);
        EXPECT_EQ(SXGetLastError(), c.code);
        EXPECT_EQ(sxtest::convert(tone, dir.file("out.wav"), {}), 0);
        EXPECT_EQ(SXGetLastError(), 0);
    }
}

}  // namespace
