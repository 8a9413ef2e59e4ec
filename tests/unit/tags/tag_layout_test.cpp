// The layout checks before TagLib sees a file: the RIFF chunk walk of a WAV
// file, the MPEG frames of an MP3 file, and reads that fail.
#include "tags/tag_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Kind = TagLayout::Kind;

std::string le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// A chunk of `id` holding body, padded to an even length unless told not to.
std::string chunk(const char* id, const std::string& body, bool pad = true) {
    std::string out = std::string(id, 4) + le32(static_cast<uint32_t>(body.size())) + body;
    if (pad && body.size() % 2 != 0) {
        out += '\0';
    }
    return out;
}

std::string riff(const std::string& chunks) {
    return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

const std::string kFormat =
    chunk("fmt ", std::string("\1\0\1\0\x40\x1f\0\0\x80\x3e\0\0\2\0\x10\0", 16));

HRESULT checkFile(const std::string& path, Kind kind) {
    FileWrapper file(DualString(path.c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    return TagLayout::check(file, kind);
}

struct LayoutCase {
    const char* what;
    std::string file;
    HRESULT expected;
};

// Checks each case's file as a file of the kind.
void expectChecks(const std::vector<LayoutCase>& cases, Kind kind) {
    sxtest::TempDir dir;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("a");
        sxtest::writeFile(path, c.file);
        EXPECT_EQ(checkFile(path, kind), c.expected);
    }
}

TEST(TagLayout, TheRiffWalk) {
    // A data chunk that says more than the file holds (a cut file).
    std::string cut = riff(kFormat + chunk("data", "abcdef"));
    cut.resize(cut.size() - 2);
    const std::vector<LayoutCase> cases = {
        {"format and data", riff(kFormat + chunk("data", "abcd")), S_OK},
        // The last chunk's pad byte is missing: the walk ends at the file's end.
        {"odd data without its pad byte", riff(kFormat + chunk("data", "abc", false)), S_OK},
        {"odd chunk after the data without its pad byte",
         riff(kFormat + chunk("data", "abcd") + chunk("LIST", "INFOx", false)), S_OK},
        {"the audio cut short", cut, S_OK},
        {"no format", riff(chunk("data", "abcd")), NS_E_INVALID_DATA},
        {"a tag chunk past the end",
         riff(kFormat + chunk("data", "abcd") + chunk("id3 ", "ID3").substr(0, 8)),
         NS_E_INVALID_DATA},
        {"no RIFF header", std::string(40, 'x'), NS_E_INVALID_DATA},
        // TagLib would write the 32-bit sizes of a plain RIFF file.
        {"an RF64 file",
         "RF64" +
             riff(chunk("ds64", std::string(28, '\0')) + kFormat + chunk("data", "abcd")).substr(4),
         NS_E_INVALID_DATA},
        {"a RIFF header alone", riff("").substr(0, 10), NS_E_INVALID_DATA},
    };
    expectChecks(cases, Kind::Wav);
}

TEST(TagLayout, SameAudioIsTheDataChunk) {
    sxtest::TempDir dir;
    const std::string a = dir.file("a.wav");
    const std::string b = dir.file("b.wav");
    const std::string c = dir.file("c.wav");
    sxtest::writeFile(a, riff(kFormat + chunk("data", "abc", false)));
    sxtest::writeFile(b, riff(chunk("LIST", "INFOtitle") + kFormat + chunk("data", "abc")));
    sxtest::writeFile(c, riff(kFormat + chunk("data", "abd")));
    const auto same = [](const std::string& x, const std::string& y) {
        FileWrapper first(DualString(x.c_str()), GENERIC_READ, 3, OPEN_EXISTING);
        FileWrapper second(DualString(y.c_str()), GENERIC_READ, 3, OPEN_EXISTING);
        return TagLayout::sameAudio(first, second, Kind::Wav);
    };
    EXPECT_TRUE(same(a, b));
    EXPECT_FALSE(same(a, c));
    // A data chunk whose size says 0 reads to the end of the file, as the
    // conversion reads it: all of that is the audio.
    const std::string d = dir.file("d.wav");
    const std::string e = dir.file("e.wav");
    sxtest::writeFile(d, riff(kFormat + chunk("data", "")) + "abc");
    sxtest::writeFile(e, riff(kFormat + chunk("data", "")) + "abd");
    EXPECT_FALSE(same(d, e));
    EXPECT_TRUE(same(d, d));
}

// An MPEG 1 Layer III frame at 128 kbit/s and 44.1 kHz (417 bytes), its
// fourth header byte given: 0x00 stereo, 0xC0 mono, 0x02 reserved emphasis.
std::string mpegFrame(uint8_t last) {
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = static_cast<char>(last);
    return frame;
}

// The audio is two frames of one stream, as the decoder's sync finds them.
TEST(TagLayout, MpegFramesAreTheDecodersFrames) {
    const std::vector<LayoutCase> cases = {
        {"two frames", mpegFrame(0) + mpegFrame(0), S_OK},
        {"one frame and the end", mpegFrame(0), S_OK},
        {"behind an ID3v2 tag",
         std::string("ID3\4\0\0\0\0\0\2", 10) + "ab" + mpegFrame(0) + mpegFrame(0), S_OK},
        {"two frames and more", mpegFrame(0) + mpegFrame(0) + "xxxxxxxx", S_OK},
        // A change between stereo and mono is another stream.
        {"stereo then mono", mpegFrame(0) + mpegFrame(0xC0) + "xxxxxxxx", NS_E_INVALID_DATA},
        // The reserved emphasis makes no header.
        {"reserved emphasis", mpegFrame(2) + mpegFrame(2), NS_E_INVALID_DATA},
        {"no frame", std::string(2000, 'x'), NS_E_INVALID_DATA},
    };
    expectChecks(cases, Kind::Mp3);
}

// A read that fails is no damaged file: the memory file's first page is not
// mapped, so reading it fails with an I/O error.
TEST(TagLayout, AFailingReadIsReportedAsSuch) {
    for (const Kind kind : {Kind::Wav, Kind::Mp3, Kind::Ape}) {
        EXPECT_EQ(checkFile("/proc/self/mem", kind), E_READ_FAULT) << static_cast<int>(kind);
    }
}

}  // namespace
