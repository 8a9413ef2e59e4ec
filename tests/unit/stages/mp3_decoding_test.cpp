// MP3 input checked against mpg123 and the original tone: each file is
// decoded by the source stage alone and converted to WAV through the chain.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chain_conversion.h"
#include "decode/mp3_input_stage.h"
#include "encode/wav_stage.h"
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
    TypeRegistry registry;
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

}  // namespace
