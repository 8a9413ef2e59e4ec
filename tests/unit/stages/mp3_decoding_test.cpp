// MP3 input checked against mpg123 and the original tone: each file is
// decoded by the source stage alone and converted to WAV through the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_runs.h"
#include "chain_conversion.h"
#include "formats/formats.h"
#include "formats/mp3/mp3_input_stage.h"
#include "formats/wav/wav_stage.h"
#include "media_probe.h"
#include "source_run.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::encodeTone;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::readWave;
using sxtest::SourceRun;
using sxtest::TempDir;
using sxtest::WaveFile;
using sxtest::wavRequest;

// The stages of an MP3 to WAV conversion.
TypeRegistry mp3ToWav() {
    TypeRegistry registry = builtinTypes();
    registry.add(kMp3InputEntry);
    registry.add(kWavOutputEntry);
    return registry;
}

struct Fixture {
    const char* name;
    const char* tone;     // sox output options
    const char* encoder;  // IN and OUT stand for the files
    bool tagged = false;  // ID3v2 in front and ID3v1 behind
};

const Fixture kMpg123Fixtures[] = {
    {"mpeg1_joint_cbr128.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT"},
    {"mpeg1_stereo_vbr.mp3", "-r 48000 -c 2 -b 16", "lame --quiet -m s -V 2 IN OUT"},
    {"mpeg1 vbr mono.mp3", "-r 48000 -c 1 -b 16", "lame --quiet -V 3 IN OUT"},
    {"mpeg1_mono.mp3", "-r 32000 -c 1 -b 16", "lame --quiet -m m -b 64 IN OUT"},
    {"mpeg1_dual.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -m d -b 192 IN OUT"},
    {"mpeg1_crc.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -p -b 112 IN OUT"},
    {"mpeg2.mp3", "-r 22050 -c 2 -b 16", "lame --quiet -b 64 IN OUT"},
    {"mpeg2_mono_vbr.mp3", "-r 22050 -c 1 -b 16", "lame --quiet -V 5 IN OUT"},
    {"mpeg2_stereo.mp3", "-r 24000 -c 2 -b 16", "lame --quiet -b 64 IN OUT"},
    {"mpeg25_stereo.mp3", "-r 11025 -c 2 -b 16", "lame --quiet -b 32 IN OUT"},
    {"mpeg25_mono_8k.mp3", "-r 8000 -c 1 -b 16", "lame --quiet -b 16 IN OUT"},
    {"mpeg2.5 mono.mp3", "-r 8000 -c 1 -b 16", "lame --quiet -b 32 IN OUT"},
    {"tags_both.mp3", "-r 44100 -c 2 -b 16",
     "lame --quiet -b 160 --add-id3v2 --pad-id3v2-size 3000 --tt Title --ta Artist IN OUT", true},
    {"ffmpeg_mpeg1.mp3", "-r 44100 -c 2 -b 16",
     "ffmpeg -v error -i IN -c:a libmp3lame -b:a 128k -metadata title=T -write_id3v1 1 OUT", true},
    {"tags.mp3", "-r 44100 -c 2 -b 16",
     "ffmpeg -v error -i IN -c:a libmp3lame -q:a 2 -metadata title=Title -write_id3v1 1 OUT", true},
    {"ffmpeg_vbr_mono.mp3", "-r 16000 -c 1 -b 16",
     "ffmpeg -v error -i IN -c:a libmp3lame -q:a 4 OUT"},
    {"ffmpeg_layer2.mp3", "-r 48000 -c 2 -b 16",
     "ffmpeg -v error -i IN -c:a mp2 -b:a 192k -f mp2 OUT"},
    {"layer2.mp3", "-r 44100 -c 2 -b 16", "ffmpeg -v error -i IN -c:a mp2 -b:a 192k -f mp2 OUT"},
    {"ffmpeg_layer2_lsf.mp3", "-r 22050 -c 1 -b 16",
     "ffmpeg -v error -i IN -c:a mp2 -b:a 64k -f mp2 OUT"},
};

// The stage declares mpg123's format and delivers its samples; the WAV the
// conversion writes holds the same samples under a header of that format.
TEST(Mp3Decoding, EqualsMpg123AloneAndInTheChain) {
    TempDir dir;
    const TypeRegistry registry = mp3ToWav();
    for (const Fixture& f : kMpg123Fixtures) {
        SCOPED_TRACE(f.name);
        const std::string mp3 = encodeTone(dir, f.name, f.tone, f.encoder);
        if (f.tagged) {
            const std::vector<uint8_t> bytes = sxtest::readFile(mp3);
            ASSERT_GT(bytes.size(), 1000u);
            EXPECT_EQ(std::memcmp(bytes.data(), "ID3", 3), 0);
            EXPECT_EQ(std::memcmp(&bytes[bytes.size() - 128], "TAG", 3), 0);
        }
        const WaveFile expected = sxtest::mpg123Wave(mp3, dir.file("mpg123.wav"));
        ASSERT_FALSE(expected.data.empty());

        const SourceRun alone = sxtest::runMp3Source(mp3);
        EXPECT_EQ(alone.status, S_OK);
        EXPECT_EQ(alone.declared.nChannels, expected.format.nChannels);
        EXPECT_EQ(alone.declared.nSamplesPerSec, expected.format.nSamplesPerSec);
        EXPECT_EQ(alone.declared.wBitsPerSample, 16);
        EXPECT_EQ(alone.pcm.size(), expected.data.size());
        EXPECT_TRUE(alone.pcm == expected.data);

        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convertWith(registry, mp3, out, wavRequest(expected.format)), 0);
        const WaveFile got = readWave(out);
        EXPECT_EQ(got.format.nChannels, alone.declared.nChannels);
        EXPECT_EQ(got.format.nSamplesPerSec, alone.declared.nSamplesPerSec);
        EXPECT_EQ(got.format.wBitsPerSample, alone.declared.wBitsPerSample);
        EXPECT_EQ(got.data.size(), expected.data.size());
        EXPECT_TRUE(got.data == expected.data);
        EXPECT_FALSE(sxtest::exists(dir.file("__temp__.wav")));
    }
}

// Gapless decoding: the encoder delay and padding declared in the LAME tag
// come off again, so the original's length comes back, alone and in the WAV
// (whose length sox reads as the original's).
TEST(Mp3Decoding, LameRoundTripKeepsTheSampleCount) {
    const Fixture fixtures[] = {
        {"cbr128.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT"},
        {"cbr160.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 160 IN OUT"},
        {"vbr0.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -V 0 IN OUT"},
        {"vbr2 mono.mp3", "-r 32000 -c 1 -b 16", "lame --quiet -V 2 IN OUT"},
        {"mono64.mp3", "-r 22050 -c 1 -b 16", "lame --quiet -b 64 IN OUT"},
        {"stereo64.mp3", "-r 24000 -c 2 -b 16", "lame --quiet -b 64 IN OUT"},
        {"vbr4 mono.mp3", "-r 16000 -c 1 -b 16", "lame --quiet -V 4 IN OUT"},
        {"stereo24.mp3", "-r 8000 -c 2 -b 16", "lame --quiet -b 24 IN OUT"},
    };
    TempDir dir;
    const TypeRegistry registry = mp3ToWav();
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string mp3 = encodeTone(dir, f.name, f.tone, f.encoder);
        const std::string original = dir.file(std::string(f.name) + ".src.wav");
        const WaveFile source = readWave(original);

        const SourceRun alone = sxtest::runMp3Source(mp3);
        EXPECT_EQ(alone.status, S_OK);
        EXPECT_EQ(alone.declared.nChannels, source.format.nChannels);
        EXPECT_EQ(alone.pcm.size(), source.data.size());

        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convertWith(registry, mp3, out, wavRequest(source.format)), 0);
        EXPECT_EQ(readWave(out).data.size(), source.data.size());
        EXPECT_EQ(mustRun("soxi -s " + quote(out)), mustRun("soxi -s " + quote(original)));
    }
}

// file with bytes put in at `at`, or written over what stands there.
std::vector<uint8_t> withBytes(std::vector<uint8_t> file, size_t at,
                               const std::vector<uint8_t>& bytes, bool insert) {
    const auto where = file.begin() + static_cast<std::ptrdiff_t>(at);
    if (insert) {
        file.insert(where, bytes.begin(), bytes.end());
    } else {
        std::copy(bytes.begin(), bytes.end(), where);
    }
    return file;
}

bool startsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part, size_t count) {
    return whole.size() >= count && part.size() >= count &&
           std::equal(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(count),
                      whole.begin());
}

// A damaged file still ends the job normally with what could be decoded: the
// audio before the damage unchanged and what follows it, less the frames the
// damage hit. The WAV written holds the same, and sox reads from its header
// the length its data has.
TEST(Mp3Decoding, DamagedFilesGiveWhatDecodes) {
    TempDir dir;
    const TypeRegistry registry = mp3ToWav();
    const std::string clean =
        encodeTone(dir, "clean.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    const std::vector<uint8_t> bytes = sxtest::readFile(clean);
    const std::vector<uint8_t> full = sxtest::runMp3Source(clean).pcm;
    ASSERT_GT(full.size(), 200000u);
    const sxtest::Request request = wavRequest(readWave(dir.file("clean.mp3.src.wav")).format);
    const std::string fullWav = dir.file("full.wav");
    ASSERT_EQ(sxtest::convertWith(registry, clean, fullWav, request), 0);
    EXPECT_TRUE(readWave(fullWav).data == full);
    const size_t frame = 4608;  // PCM bytes of one frame; 128 kbit/s frames hold 417 or 418 bytes
    const size_t half = bytes.size() / 2;
    // The frames wholly before the damage, less one for the bit reservoir.
    const size_t before = (half / 418 - 2) * frame;
    const std::vector<uint8_t> zeros(100000, 0);

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t minimum;  // PCM bytes at least
        size_t maximum;
        size_t sameStart;  // PCM bytes equal to the clean decoding
    };
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + half + 200), before,
         full.size(), before},
        {"truncated sooner", std::vector<uint8_t>(bytes.begin(), bytes.begin() + half + 100),
         before, full.size(), before},
        {"garbage inserted", withBytes(bytes, half, sxtest::garbage(3000, 12345), true),
         full.size() - frame, full.size() + frame, before},
        {"less garbage inserted", withBytes(bytes, half, sxtest::garbage(2000, 99), true),
         full.size() - frame, full.size(), before},
        {"garbage over frames", withBytes(bytes, half, sxtest::garbage(3000, 12345), false),
         full.size() - (3000 / 417 + 2) * frame, full.size(), before},
        {"zeros over frames",
         withBytes(bytes, half, std::vector<uint8_t>(zeros.begin(), zeros.begin() + 3000), false),
         full.size() - (3000 / 417 + 2) * frame, full.size(), before},
        {"zeros over fewer frames",
         withBytes(bytes, half, std::vector<uint8_t>(zeros.begin(), zeros.begin() + 2000), false),
         full.size() - (2000 / 417 + 2) * frame, full.size(), before},
        {"zeros inserted", withBytes(bytes, half, zeros, true), full.size() - frame, full.size(),
         before},
        {"tag size too short",
         sxtest::joined({sxtest::id3v2Tag(300, std::string(700, 'x')), bytes}), full.size(),
         full.size(), full.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.file("damaged.mp3");
        sxtest::writeFile(mp3, c.file);
        const SourceRun alone = sxtest::runMp3Source(mp3);
        EXPECT_EQ(alone.status, S_OK);
        EXPECT_EQ(alone.declared.nChannels, 2);
        EXPECT_EQ(alone.declared.nSamplesPerSec, 44100u);
        EXPECT_GE(alone.pcm.size(), c.minimum);
        EXPECT_LE(alone.pcm.size(), c.maximum);
        EXPECT_EQ(alone.pcm.size() % 4, 0u);
        EXPECT_TRUE(startsWith(alone.pcm, full, c.sameStart));

        const std::string out = dir.file("damaged.wav");
        ASSERT_EQ(sxtest::convertWith(registry, mp3, out, request), 0);
        const WaveFile got = readWave(out);
        EXPECT_GE(got.data.size(), c.minimum);
        EXPECT_LE(got.data.size(), c.maximum);
        EXPECT_TRUE(got.data == alone.pcm);
        EXPECT_EQ(std::stoul(mustRun("soxi -s " + quote(out))), got.data.size() / 4);
    }
}

}  // namespace
