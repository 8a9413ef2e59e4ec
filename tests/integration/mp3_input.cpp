// MP3 input through SXConvertFile: the WAV written is checked against what
// mpg123 and sox make of the same files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_runs.h"
#include "conversion.h"
#include "media_probe.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::encodeTone;
using sxtest::id3v2Tag;
using sxtest::joined;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::readWave;
using sxtest::TempDir;
using sxtest::WaveFile;
using sxtest::wavRequest;

// The probe gives a mono file's mode; with 0 channels requested the WAV is
// stereo, of the same length, and the request record says what was written.
TEST(Mp3Input, MonoToStereoWav) {
    TempDir dir;
    const std::string mp3 =
        encodeTone(dir, "mono.mp3", "-r 22050 -c 1 -b 16", "lame --quiet -b 64 IN OUT");
    const WaveFile source = readWave(dir.file("mono.mp3.src.wav"));
    sxtest::Request request;
    request.channels = 0;
    request.rate = 22050;
    request.bits = 0;
    ConvertParams after{};
    const std::string out = dir.file("stereo.wav");
    ASSERT_EQ(sxtest::convert(mp3, out, request, &after), 0);
    const WaveFile got = readWave(out);
    EXPECT_EQ(got.format.nChannels, 2);
    EXPECT_EQ(got.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(got.data.size(), source.data.size() * 2);
    EXPECT_EQ(after.format.nChannels, 2);
    EXPECT_EQ(after.format.wBitsPerSample, 16);
    EXPECT_EQ(after.format.outputType, SX_OUTPUT_WAV);
}

// An ID3v2 tag of `size` bytes in all: UTF-16 text frames whose byte-order
// mark and contents look like frame headers (FF FE, FF FB 90 44).
std::vector<uint8_t> trickyTag(uint32_t size, uint8_t flags = 0) {
    std::vector<uint8_t> body;
    while (body.size() + 10 + 43 <= size - 10) {
        std::vector<uint8_t> text = {1, 0xFF, 0xFE, 'T', 0, 'i', 0};
        for (int i = 0; i < 8; ++i) {
            text.insert(text.end(), {0xFF, 0xFB, 0x90, 0x44});
        }
        const std::vector<uint8_t> frame = {
            'T', 'I', 'T', '2', 0, 0, 0, static_cast<uint8_t>(text.size()), 0, 0};
        body.insert(body.end(), frame.begin(), frame.end());
        body.insert(body.end(), text.begin(), text.end());
    }
    body.resize(size - 10, 0);
    std::vector<uint8_t> tag = id3v2Tag(size - 10);
    tag[5] = flags;
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// Odd files that mpg123 decodes cleanly: the same samples, as many. Tags
// whose bytes look like frames (one, two in a row, one with a footer),
// damaged frames and junk with false headers before the audio, a file cut
// inside a frame, or right after a whole one, an ID3v1 tag behind.
TEST(Mp3Input, OddFilesDecodeLikeMpg123) {
    TempDir dir;
    const std::string tagged =
        encodeTone(dir, "tagged.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    const std::string plain =
        encodeTone(dir, "plain.mp3", "-r 22050 -c 1 -b 16", "lame --quiet -t -b 64 IN OUT");
    const std::vector<uint8_t> audio = sxtest::readFile(tagged);
    const std::vector<uint8_t> bare = sxtest::readFile(plain);
    std::vector<uint8_t> footer = trickyTag(600, 0x10);
    const std::vector<uint8_t> footerEnd = {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 4, 0x4E};
    footer.insert(footer.end(), footerEnd.begin(), footerEnd.end());
    std::vector<uint8_t> damaged = audio;
    for (size_t i = 0; i < 1200; i += 37) {
        damaged[i] = static_cast<uint8_t>(damaged[i] * 7 + 3);
    }
    // Junk full of headers that start no run, then the stream cut into.
    std::vector<uint8_t> junk;
    for (int i = 0; i < 300; ++i) {
        junk.insert(junk.end(), {0xFF, 0xFB, 0x90, static_cast<uint8_t>(0x44 + i % 3), 0x12});
    }
    std::vector<uint8_t> v1 = {'T', 'A', 'G'};
    v1.resize(128, 'x');
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"tag with false headers", joined({trickyTag(3000), audio})},
        {"two tags", joined({trickyTag(3000), trickyTag(2000), audio})},
        {"the same tag twice", joined({trickyTag(3000), trickyTag(3000), audio})},
        {"tag with a footer", joined({footer, audio})},
        {"damaged leading frames", damaged},
        {"junk before a cut stream",
         joined({junk, std::vector<uint8_t>(bare.begin() + 1000, bare.end())})},
        {"cut inside a frame", std::vector<uint8_t>(audio.begin(), audio.end() - 150)},
        {"ending with a whole frame", bare},
        {"an ID3v1 tag behind", joined({bare, v1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.file("odd.mp3");
        sxtest::writeFile(mp3, c.file);
        const WaveFile expected = sxtest::mpg123Wave(mp3, dir.file("mpg123.wav"));
        ASSERT_GT(expected.data.size(), 20000u);
        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convert(mp3, out, wavRequest(expected.format)), 0);
        const WaveFile got = readWave(out);
        EXPECT_EQ(got.data.size(), expected.data.size());
        EXPECT_TRUE(got.data == expected.data);
    }
}

// Files in which neither mpg123 nor ffmpeg finds audio: other kinds of file
// named .mp3, random bytes, a file cut inside its large ID3v2 tag, a tag that
// claims more than the file holds. The job fails with -1.
TEST(Mp3Input, FilesWithoutAStreamFail) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 0.5);
    mustRun("sox " + quote(tone) + " " + quote(dir.file("tone.aiff")));
    mustRun("flac -s -f " + quote(tone) + " -o " + quote(dir.file("tone.flac")) + " 2>&1");
    mustRun("ffmpeg -v error -y -i " + quote(tone) + " -c:a aac " + quote(dir.file("tone.m4a")) +
            " 2>&1");
    const std::string mp3 =
        encodeTone(dir, "real.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    std::vector<uint8_t> noise(100000);
    uint32_t x = 11;
    for (uint8_t& b : noise) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    const std::vector<uint8_t> bigTag = trickyTag(40000);
    const std::vector<uint8_t> lying = id3v2Tag(20000000, std::string(64, 'x'));
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"AIFF", sxtest::readFile(dir.file("tone.aiff"))},
        {"FLAC", sxtest::readFile(dir.file("tone.flac"))},
        {"M4A", sxtest::readFile(dir.file("tone.m4a"))},
        {"random bytes", noise},
        {"cut inside the tag", std::vector<uint8_t>(bigTag.begin(), bigTag.begin() + 30000)},
        {"tag past the end", joined({lying, sxtest::readFile(mp3)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("odd.mp3");
        sxtest::writeFile(in, c.file);
        // mpg123 writes no samples from it.
        const std::string reference = dir.file("mpg123.wav");
        sxtest::run("mpg123 -q -w " + quote(reference) + " " + quote(in) + " 2>&1");
        EXPECT_LE(sxtest::fileSize(reference), 44u);
        const std::string out = dir.file("out.wav");
        EXPECT_EQ(sxtest::convert(in, out, sxtest::Request{}), -1);
        EXPECT_FALSE(sxtest::exists(out));
        SXInputInfo info{};
        info.structSize = sizeof info;
        EXPECT_EQ(SXGetInputInfo(sxtest::u16(in).c_str(), &info), -1);
        sxtest::run("rm -f " + quote(reference));
    }
}

// Nothing to decode: the job fails with -1, writes no output and leaves no
// temporary file; an older output stays as it was.
TEST(Mp3Input, UnreadableInputFailsTheJob) {
    TempDir dir;
    sxtest::writeFile(dir.file("notes.mp3"), std::string("Shopping: milk, bread, eggs.\n"));
    sxtest::writeFile(dir.file("empty.mp3"), std::string());
    const std::string older = dir.file("older.wav");
    sxtest::writeFile(older, std::string("older contents"));
    sxtest::Request request;
    for (const char* name : {"notes.mp3", "empty.mp3", "missing.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sxtest::convert(dir.file(name), dir.file("out.wav"), request), -1);
        EXPECT_FALSE(sxtest::exists(dir.file("out.wav")));
        EXPECT_EQ(sxtest::convert(dir.file(name), older, request), -1);
        EXPECT_EQ(sxtest::readFile(older).size(), std::string("older contents").size());
        EXPECT_FALSE(sxtest::exists(dir.file("__temp__.wav")));
    }
}

}  // namespace
