/*
 * Checks that the type of an input is told from its content. Each row of a table is written to a
 * file with the same neutral name, and the type found there is compared with the expected one. The
 * constants hold the shortest openings used, and operator+ joins them with zero filler and ID3v2
 * tags into longer ones. A second test covers paths that cannot be read.
 */
#include "convert/content_type.h"
#include "formats/formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using sxtest::TempDir;
using Bytes = std::vector<uint8_t>;

// The bytes of a literal, its zeros too, without the terminator.
template <size_t N>
Bytes text(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ID3v2 tag header whose body is size bytes (syncsafe), the body zeros.
Bytes id3(uint32_t size, uint8_t flags = 0) {
    // Each size byte carries seven bits with the top bit clear, so 300 is stored as 0, 0, 2, 44.
    // Sizes from 1 << 28 up would lose their high bits.
    Bytes tag = {'I',
                 'D',
                 '3',
                 4,
                 0,
                 flags,
                 static_cast<uint8_t>(size >> 21 & 0x7F),
                 static_cast<uint8_t>(size >> 14 & 0x7F),
                 static_cast<uint8_t>(size >> 7 & 0x7F),
                 static_cast<uint8_t>(size & 0x7F)};
    // The size in the header leaves out the header and the footer, 10 bytes each: id3(20, 0x10) is
    // 40 bytes long.
    tag.resize(10 + size + ((flags & 0x10) != 0 ? 10 : 0));
    return tag;
}

const Bytes kRiffWave = text("RIFF\x24\0\0\0WAVEfmt ");
// The first page of an Ogg stream: one segment, the Vorbis identification packet.
const Bytes kOggVorbis = text("OggS") + Bytes(22) + Bytes{1, 30, 1} + text("vorbis") + Bytes(24);
const Bytes kAsf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9,
                    0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C, 0x00, 0x10, 0x00, 0x00};
const Bytes kApe = text("MAC \x96\x0f\0\0");
// MPEG-1 Layer III, 128 kbit/s, 44100 Hz.
const Bytes kMpegFrame = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0};

struct Case {
    const char* what;
    Bytes content;
    InputType type;
};

TEST(ContentType, EachTypeByItsFirstBytes) {
    // Bytes(22) is 22 zeros, while Bytes{1, 19} is those two values; after "OggS" they put the
    // segment count at offset 26 and the packet at 28. The two bad sync words differ from
    // kMpegFrame in one field each: 0xF9 has 00 as its layer bits, and 0xF0 has 15 as its bit rate
    // index.
    const Case cases[] = {
        {"RIFF WAVE", kRiffWave, kInputWav},
        {"RF64 WAVE", text("RF64\xff\xff\xff\xffWAVEds64"), kInputWav},
        {"BW64 WAVE", text("BW64\xff\xff\xff\xffWAVEds64"), kInputWav},
        {"RIFF AVI", text("RIFF\0\1\0\0AVI LIST"), kInputWav},
        {"Ogg Vorbis", kOggVorbis, kInputOgg},
        {"Ogg Opus", text("OggS") + Bytes(22) + Bytes{1, 19} + text("OpusHead") + Bytes(11),
         static_cast<InputType>(SX_INPUT_OPUS)},
        {"ASF", kAsf, kInputWma},
        {"APE", kApe, kInputApe},
        {"MPEG audio", kMpegFrame, kInputMp3},
        {"MP3 after an ID3v2 tag", id3(300) + kMpegFrame, kInputMp3},
        {"MP3 after an ID3v2 tag with a footer", id3(20, 0x10) + kMpegFrame, kInputMp3},
        {"APE after an ID3v2 tag", id3(40) + kApe, kInputApe},
        {"AIFF", text("FORM\0\0\x08.AIFFCOMM"), static_cast<InputType>(SX_INPUT_AIFF)},
        {"AIFF-C", text("FORM\0\0\x08.AIFCFVER"), static_cast<InputType>(SX_INPUT_AIFF)},
        // Telling nothing.
        {"an empty file", {}, kInputUnknown},
        {"text", text("just some words, no audio here\n"), kInputUnknown},
        {"RIFF that is not WAVE", text("RIFF\x24\0\0\0CDXAfmt "), kInputUnknown},
        {"Ogg that is neither Vorbis nor Opus",
         text("OggS") + Bytes(22) + Bytes{1, 80} + text("Speex   "), kInputUnknown},
        {"a sync word with a reserved layer", {0xFF, 0xF9, 0x90, 0x64}, kInputUnknown},
        {"a sync word with a bad bit rate", {0xFF, 0xFB, 0xF0, 0x64}, kInputUnknown},
        {"WAV after an ID3v2 tag", id3(30) + kRiffWave, kInputUnknown},
        {"an ID3v2 tag and nothing after it", id3(30), kInputUnknown},
        {"the start of a RIFF header only", text("RIFF\x24\0"), kInputUnknown},
        {"an IFF form that is not AIFF", text("FORM\0\0\x08.8SVXVHDR"), kInputUnknown},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("file.bin");
        sxtest::writeFile(path, c.content);
        // Set anew for each row, so a result left by an earlier row cannot pass for this one.
        InputType type = static_cast<InputType>(-1);
        EXPECT_EQ(inputTypeOfContent(DualString(path.c_str()), builtinTypes(), &type), S_OK)
            << c.what;
        EXPECT_EQ(type, c.type) << c.what;
    }
}

TEST(ContentType, AFileThatCannotBeReadIsAFailure) {
    TempDir dir;
    InputType type = kInputOgg;
    EXPECT_EQ(
        inputTypeOfContent(DualString(dir.file("missing.mp3").c_str()), builtinTypes(), &type),
        E_FILE_NOT_FOUND);
    // A folder exists but cannot be read as a file; only failure is asked for, not a certain code.
    EXPECT_TRUE(failed(inputTypeOfContent(DualString(dir.path().c_str()), builtinTypes(), &type)));
    // Neither failed call may touch the caller's value.
    EXPECT_EQ(type, kInputOgg);
}

}  // namespace
