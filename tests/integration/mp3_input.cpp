// MP3 input through SXConvertFile: the WAV written is checked against what
// mpg123 and sox make of the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conversion.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::encodeTone;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::readWave;
using sxtest::TempDir;
using sxtest::WaveFile;

// A WAV request that keeps the stream's own rate and channels.
sxtest::Request wavRequest(const WaveFile& like) {
    sxtest::Request request;
    request.outputType = SX_OUTPUT_WAV;
    request.channels = like.format.nChannels;
    request.rate = like.format.nSamplesPerSec;
    request.bits = 16;
    return request;
}

struct Fixture {
    const char* name;
    const char* tone;
    const char* encoder;
};

TEST(Mp3Input, ConvertsToTheSamePcmAsMpg123) {
    const Fixture fixtures[] = {
        {"mpeg1 cbr.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT"},
        {"mpeg1 vbr mono.mp3", "-r 48000 -c 1 -b 16", "lame --quiet -V 3 IN OUT"},
        {"mpeg2.mp3", "-r 22050 -c 2 -b 16", "lame --quiet -b 64 IN OUT"},
        {"mpeg2.5 mono.mp3", "-r 8000 -c 1 -b 16", "lame --quiet -b 32 IN OUT"},
        {"tags.mp3", "-r 44100 -c 2 -b 16",
         "ffmpeg -v error -i IN -c:a libmp3lame -q:a 2 -metadata title=Title -write_id3v1 1 OUT"},
        {"layer2.mp3", "-r 44100 -c 2 -b 16",
         "ffmpeg -v error -i IN -c:a mp2 -b:a 192k -f mp2 OUT"},
    };
    TempDir dir;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string mp3 = encodeTone(dir, f.name, f.tone, f.encoder);
        const std::string reference = dir.file("mpg123.wav");
        mustRun("mpg123 -q -w " + quote(reference) + " " + quote(mp3) + " 2>&1");
        const WaveFile expected = readWave(reference);
        ASSERT_FALSE(expected.data.empty());

        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convert(mp3, out, wavRequest(expected)), 0);
        const WaveFile got = readWave(out);
        EXPECT_EQ(got.format.nChannels, expected.format.nChannels);
        EXPECT_EQ(got.format.nSamplesPerSec, expected.format.nSamplesPerSec);
        EXPECT_EQ(got.format.wBitsPerSample, 16);
        EXPECT_EQ(got.data.size(), expected.data.size());
        EXPECT_TRUE(got.data == expected.data);
        EXPECT_FALSE(sxtest::exists(dir.file("__temp__.wav")));
    }
}

// lame's tag declares its delay and padding; they come off again, so the
// round trip keeps the original's length, and sox reads the WAV as such.
TEST(Mp3Input, LameRoundTripKeepsTheSampleCount) {
    const Fixture fixtures[] = {
        {"a.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 160 IN OUT"},
        {"b.mp3", "-r 32000 -c 1 -b 16", "lame --quiet -V 2 IN OUT"},
        {"c.mp3", "-r 24000 -c 2 -b 16", "lame --quiet -b 64 IN OUT"},
    };
    TempDir dir;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string mp3 = encodeTone(dir, f.name, f.tone, f.encoder);
        const std::string original = dir.file(std::string(f.name) + ".src.wav");
        const WaveFile source = readWave(original);
        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convert(mp3, out, wavRequest(source)), 0);
        EXPECT_EQ(readWave(out).data.size(), source.data.size());
        EXPECT_EQ(mustRun("soxi -s " + quote(out)), mustRun("soxi -s " + quote(original)));
    }
}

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

std::vector<uint8_t> id3v2Header(uint32_t size) {
    return {'I',
            'D',
            '3',
            4,
            0,
            0,
            static_cast<uint8_t>((size >> 21) & 0x7F),
            static_cast<uint8_t>((size >> 14) & 0x7F),
            static_cast<uint8_t>((size >> 7) & 0x7F),
            static_cast<uint8_t>(size & 0x7F)};
}

// Damaged files end the job normally; the WAV is whole and holds what could
// be decoded.
TEST(Mp3Input, DamagedFilesGiveWhatDecodes) {
    TempDir dir;
    const std::string clean =
        encodeTone(dir, "clean.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    const std::vector<uint8_t> bytes = sxtest::readFile(clean);
    const sxtest::Request request = wavRequest(readWave(dir.file("clean.mp3.src.wav")));
    const std::string fullWav = dir.file("full.wav");
    ASSERT_EQ(sxtest::convert(clean, fullWav, request), 0);
    const size_t full = readWave(fullWav).data.size();
    const size_t frame = 4608;
    const size_t half = bytes.size() / 2;

    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + half + 100);
    std::vector<uint8_t> garbage = bytes;
    uint32_t x = 99;
    std::vector<uint8_t> junk(2000);
    for (uint8_t& b : junk) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    garbage.insert(garbage.begin() + static_cast<std::ptrdiff_t>(half), junk.begin(), junk.end());
    std::vector<uint8_t> zeros = bytes;
    std::fill(zeros.begin() + static_cast<std::ptrdiff_t>(half),
              zeros.begin() + static_cast<std::ptrdiff_t>(half + 2000), 0);
    std::vector<uint8_t> lyingTag = id3v2Header(20000000);
    lyingTag.insert(lyingTag.end(), 64, 'x');
    lyingTag.insert(lyingTag.end(), bytes.begin(), bytes.end());

    struct Case {
        const char* name;
        const std::vector<uint8_t>& file;
        size_t minimum;
    };
    const Case cases[] = {
        {"truncated", truncated, (half / 418 - 2) * frame},
        {"garbage between frames", garbage, full - frame},
        {"zero bytes", zeros, full - (2000 / 417 + 2) * frame},
        {"tag size past the end", lyingTag, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.file("damaged.mp3");
        const std::string out = dir.file("damaged.wav");
        sxtest::writeFile(mp3, c.file);
        ASSERT_EQ(sxtest::convert(mp3, out, request), 0);
        const WaveFile got = readWave(out);
        EXPECT_GE(got.data.size(), c.minimum);
        EXPECT_LE(got.data.size(), full);
        // sox agrees on the length: the header matches the data.
        EXPECT_EQ(std::stoul(mustRun("soxi -s " + quote(out))), got.data.size() / 4);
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
