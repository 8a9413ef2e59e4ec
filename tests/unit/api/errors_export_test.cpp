// SXGetLastError and SXFormatError as a host sees them.
#include <gtest/gtest.h>

#include <string>

#include "conversion.h"
#include "sxconvert.h"
#include "test_support.h"

namespace {

using sxtest::TempDir;

// These are HRESULTs that wrap Win32 codes: 0x8007 marks the facility and the low 16 bits hold the
// code, here 0x70 (112, disk full) and below it 2 (file not found). The casts give the negative
// values that the exported functions use.
constexpr int32_t kDiskFull = static_cast<int32_t>(0x80070070);
constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);

// Also checks on each call that the returned length is the position of the terminator. That holds
// only for texts shorter than the 256 units of the buffer, since a longer one would be cut while
// its whole length is returned.
std::u16string formatted(int32_t code) {
    SXCHAR text[256];
    const int32_t length = SXFormatError(code, text, 256);
    EXPECT_EQ(static_cast<size_t>(length), std::char_traits<char16_t>::length(text));
    return text;
}

TEST(ErrorsExport, TextsOfCodes) {
    // The codes are kept unsigned so that the literals fit, and are cast at the call. A
    // placeholder such as %1 stays in the text, as the call takes no values to put in. The last
    // two rows have no text of their own and give the fallback with eight hex digits.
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
        {0xA0530006, "The FFmpeg module, which reads this file, could not be loaded"},
        {0xA0530007, "The input's sample rate is outside the supported 1000 to 768000 Hz"},
        {0xA0530008, "A number attribute takes a whole number from 0 to 4294967295"},
        {0x00040202, "No sound output could be opened; the audio was not played"},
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

// The codes no conversion of a test gives at will, and those that are no
// failure.
TEST(ErrorsExport, CategoriesOfCodes) {
    // The category does not follow from the sign or the facility. 0x00040201 and 0x00040202 are
    // both non-negative, yet only the second has a category, and 0xA0530003 and 0xA0530006 share a
    // facility but not a category. A new code therefore needs a row of its own.
    const struct {
        uint32_t code;
        int32_t category;
    } cases[] = {
        {0, SX_ERROR_NONE},
        {0x00040201, SX_ERROR_NONE},  // SX_W_TAGS_NOT_COPIED: the output is complete
        {0x00040202, SX_ERROR_SOUND_OUTPUT},
        {0xA0530003, SX_ERROR_ENCODER},
        {0xA0530006, SX_ERROR_OTHER},  // the FFmpeg module
        {0xA0530007, SX_ERROR_INPUT_FORMAT},
        {0xA0530008, SX_ERROR_VALUE},
        {0x8007001E, SX_ERROR_INPUT_READ},
        {0x8007001D, SX_ERROR_OUTPUT_WRITE},
        {0x80070013, SX_ERROR_OUTPUT_WRITE},
        {0xC00D0BB8, SX_ERROR_INPUT_FORMAT},
        {0x80004005, SX_ERROR_OTHER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SXGetErrorCategory(static_cast<int32_t>(c.code)), c.category)
            << std::hex << c.code;
    }
}

TEST(ErrorsExport, FormatErrorTruncatesAndReportsTheWholeLength) {
    const std::string whole = "The disk is full";
    // Filled with x so that the terminator must come from the call.
    SXCHAR text[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(SXFormatError(kDiskFull, text, 5), static_cast<int32_t>(whole.size()));
    // Five units hold four characters and the terminator, while the value returned is still the 16
    // of the whole text.
    EXPECT_EQ(sxtest::u8(text), "The ");
    // A null buffer of size zero asks for the length alone; a caller then needs one unit more for
    // the terminator.
    EXPECT_EQ(SXFormatError(kDiskFull, nullptr, 0), static_cast<int32_t>(whole.size()));
    SXCHAR untouched[1] = {u'x'};
    // With size zero not even a terminator may be written, although the pointer is valid.
    SXFormatError(kDiskFull, untouched, 0);
    EXPECT_EQ(untouched[0], u'x');
}

// A bad input, an unsupported request and a failing write give different
// codes, and a conversion that succeeds clears the code.
TEST(ErrorsExport, LastErrorOfConversions) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 0.5);
    // The same 300 bytes under two names: as .wav they are a bad input, as .wv an unsupported one.
    // The codes differ, while the category is the same.
    sxtest::writeFile(dir.file("damaged.wav"), std::string(300, 'x'));
    sxtest::writeFile(dir.file("song.wv"), std::string(300, 'x'));
    sxtest::mustRun("mkdir " + sxtest::quote(dir.file("folder.wav")));

    sxtest::Request unknownOutput;
    unknownOutput.outputType = 0x1234;
    const std::string out = dir.file("out.wav");
    const struct {
        std::string input;
        std::string output;
        sxtest::Request request;
        int32_t code;
        int32_t category;
    } cases[] = {
        {dir.file("missing.wav"), out, {}, kFileNotFound, SX_ERROR_OTHER},
        {dir.file("damaged.wav"), out, {}, SX_E_BAD_INPUT, SX_ERROR_INPUT_CONTENT},
        {dir.file("song.wv"), out, {}, SX_E_UNSUPPORTED_INPUT, SX_ERROR_INPUT_CONTENT},
        {tone, out, unknownOutput, SX_E_UNSUPPORTED_OUTPUT, SX_ERROR_OUTPUT_FORMAT},
        // The output's folder does not exist.
        {tone, dir.file("none/out.wav"), {}, kFileNotFound, SX_ERROR_OTHER},
        // The output's name is a folder: the rename over it fails.
        {tone, dir.file("folder.wav"), {}, static_cast<int32_t>(0x80070005), SX_ERROR_ACCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " to " + c.output);
        EXPECT_EQ(sxtest::convert(c.input, c.output, c.request), -1);
        EXPECT_EQ(SXGetLastError(), c.code);
        EXPECT_EQ(SXGetErrorCategory(SXGetLastError()), c.category);
        // A good conversion after each failing one shows that the code is cleared. It also means
        // the next row starts from zero and cannot pass on a code left over from this one.
        EXPECT_EQ(sxtest::convert(tone, dir.file("out.wav"), {}), 0);
        EXPECT_EQ(SXGetLastError(), 0);
    }
}

// Every writer reports a full disk as the same code.
TEST(ErrorsExport, FullDiskIsOneCodeForEveryOutput) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    // Three seconds are long enough for the lossy outputs to pass the limit of 8000 bytes too: MP3
    // at 128 kbit/s comes to about 48000 bytes, and the WAV to about 529200.
    sxtest::makeTone(tone, 44100, 2, 16, 3.0);
    // avgBytesPerSec: the WMA bit rate, the APE level, the Ogg quality.
    const struct {
        uint16_t type;
        const char* name;
        uint32_t avgBytesPerSec;
    } outputs[] = {
        {SX_OUTPUT_WAV, "out.wav", 0},   {SX_OUTPUT_MP3, "out.mp3", 0},
        {SX_OUTPUT_OGG, "out.ogg", 5},   {SX_OUTPUT_APE, "out.ape", 2000},
        {SX_OUTPUT_WMA, "out.wma", 128},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        sxtest::Request request;
        request.outputType = output.type;
        request.bitrate = output.type == SX_OUTPUT_MP3 ? 128 : 0;
        request.avgBytesPerSec = output.avgBytesPerSec;
        // The callback answers with a number that is checked outside: 2 when the conversion did
        // not fail, 1 when it failed with another code or category, 0 when all is as expected.
        const int status = sxtest::withFileLimit(8000, [&] {
            if (sxtest::convert(tone, dir.file(output.name), request) != -1) {
                return 2;
            }
            return SXGetLastError() == kDiskFull &&
                           SXGetErrorCategory(kDiskFull) == SX_ERROR_OUTPUT_WRITE
                       ? 0
                       : 1;
        });
        EXPECT_EQ(status, 0);
    }
}

// The tag calls keep their failures too.
TEST(ErrorsExport, LastErrorOfTagCalls) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 0.5);
    sxtest::Request ogg;
    ogg.outputType = SX_OUTPUT_OGG;
    ogg.avgBytesPerSec = 3;
    // The rows below and the limited rewrite need a real Ogg file, so the test stops here if there
    // is none.
    ASSERT_EQ(sxtest::convert(tone, dir.file("song.ogg"), ogg), 0);
    sxtest::writeFile(dir.file("text.ogg"), std::string(500, 't'));

    // Operation 1 writes the tags. The row with operation 7 uses a good file, so only the
    // operation can be at fault, and 0x80070057 is the invalid-argument code. The last row
    // succeeds, which clears the code before the limited rewrite below.
    const struct {
        std::string path;
        int32_t operation;
        int32_t code;
    } oggCases[] = {
        {dir.file("missing.ogg"), 0, kFileNotFound},
        {dir.file("missing.ogg"), 1, kFileNotFound},
        {dir.file("text.ogg"), 0, SX_E_BAD_INPUT},
        {dir.file("text.ogg"), 1, SX_E_BAD_INPUT},
        {dir.file("song.ogg"), 7, static_cast<int32_t>(0x80070057)},
        {dir.file("song.ogg"), 1, 0},
    };
    for (const auto& c : oggCases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.operation));
        // The record holds bare pointers, so the path and title must be locals that outlive the
        // call.
        const std::u16string path = sxtest::u16(c.path);
        std::u16string title = u"Title";
        OggTagRecord record{};
        record.operation = c.operation;
        record.path = path.c_str();
        record.title = title.data();
        ReadWriteOggTags(&record);
        EXPECT_EQ(SXGetLastError(), c.code);
    }

    // A rewrite that cannot be written for want of room.
    const uint64_t size = sxtest::fileSize(dir.file("song.ogg"));
    // Half the present size is too little for the whole file, whether it is rewritten in place or
    // as a new copy. The last error was 0 before this, so the disk-full code has to come from this
    // call.
    const int status = sxtest::withFileLimit(size / 2, [&] {
        const std::u16string path = sxtest::u16(dir.file("song.ogg"));
        std::u16string title = u"Another title";
        OggTagRecord record{};
        record.operation = 1;
        record.path = path.c_str();
        record.title = title.data();
        return ReadWriteOggTags(&record) == -1 && SXGetLastError() == kDiskFull ? 0 : 1;
    });
    EXPECT_EQ(status, 0);

    const std::u16string missing = sxtest::u16(dir.file("missing.wma"));
    WmTagRecord tags{};
    tags.operation = 0;
    tags.path = missing.c_str();
    // The WMA call has its own code for a missing file, 0xC00D001A, where the Ogg call gives
    // 0x80070002.
    EXPECT_LT(ReadWriteTags(&tags), 0);
    EXPECT_EQ(SXGetLastError(), static_cast<int32_t>(0xC00D001A));
}

}  // namespace
