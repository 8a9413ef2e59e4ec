// MP3 input through SXConvertFile: the WAV written is checked against what
// mpg123 and sox make of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// An APEv2 tag with a header and a footer, whose values look like frame
// headers.
std::vector<uint8_t> apeTag() {
    std::vector<uint8_t> items;
    for (const std::string key : {"Title", "Artist"}) {
        std::vector<uint8_t> value;
        for (int i = 0; i < 20; ++i) {
            value.insert(value.end(), {0xFF, 0xFB, 0x90, 0x44});
        }
        const uint32_t n = static_cast<uint32_t>(value.size());
        items.insert(items.end(), {static_cast<uint8_t>(n), 0, 0, 0, 0, 0, 0, 0});
        items.insert(items.end(), key.begin(), key.end());
        items.push_back(0);
        items.insert(items.end(), value.begin(), value.end());
    }
    auto frame = [&](uint8_t flagsTop) {
        std::vector<uint8_t> f = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};
        const uint32_t size = static_cast<uint32_t>(items.size()) + 32;
        f.insert(f.end(), {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0});
        f.insert(f.end(), {2, 0, 0, 0, 0, 0, 0, flagsTop});
        f.resize(32, 0);
        return f;
    };
    return sxtest::joined({frame(0xA0), items, frame(0x80)});
}

// A Lyrics3 v2 tag (its lyrics hold a frame header) and the ID3v1 tag that
// follows it.
std::vector<uint8_t> lyrics3Tag() {
    std::string body = "LYRICSBEGININD0000210LYR00020[00:01]\xFF\xFB\x90\x44 la la";
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", body.size());
    body += std::string(size) + "LYRICS200";
    std::vector<uint8_t> tag(body.begin(), body.end());
    std::vector<uint8_t> v1 = {'T', 'A', 'G'};
    v1.resize(128, 'z');
    return sxtest::joined({tag, v1});
}

// The offsets of the frames of a 128 kbit/s 44.1 kHz MPEG 1 Layer III
// stream without a tag: 417 bytes a frame, 418 when padded.
std::vector<size_t> frameOffsets(const std::vector<uint8_t>& mp3) {
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 4 <= mp3.size() && mp3[at] == 0xFF && mp3[at + 1] == 0xFB;
         at += 417 + ((mp3[at + 2] >> 1) & 1)) {
        offsets.push_back(at);
    }
    return offsets;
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
        {"an APEv2 tag behind", joined({audio, apeTag()})},
        {"an APEv2 and an ID3v1 tag behind", joined({audio, apeTag(), v1})},
        {"a Lyrics3 tag behind", joined({audio, lyrics3Tag()})},
        {"an APEv2 tag in front", joined({apeTag(), audio})},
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

// Garbage over two frames in the middle of a stream, or put between two of
// its frames, where mpg123 finds its way back to the next frame (less than
// its resync limit of 1024 bytes, no false header on the way): the frames that lost
// their bit reservoir come out as silence, as they do from mpg123.
TEST(Mp3Input, DamageInTheMiddleDecodesLikeMpg123) {
    TempDir dir;
    const std::string tone = dir.file("sine.wav");
    // Without dither, so that the file is the same on every run.
    mustRun("sox -D -n -r 44100 -c 2 -b 16 " + quote(tone) + " synth 1 sine 440");
    const std::string lame = dir.file("sine.mp3");
    mustRun("lame --quiet -b 128 " + quote(tone) + " " + quote(lame));
    const std::vector<uint8_t> audio = sxtest::readFile(lame);
    const std::vector<size_t> at = frameOffsets(audio);
    ASSERT_GT(at.size(), 30u);
    std::vector<uint8_t> noise(at[22] - at[20]);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>((i * 37 + 11) % 255);  // never 0xFF: no false header
    }
    std::vector<uint8_t> overwritten = audio;
    std::copy(noise.begin(), noise.end(),
              overwritten.begin() + static_cast<std::ptrdiff_t>(at[20]));
    const std::vector<uint8_t> head(audio.begin(),
                                    audio.begin() + static_cast<std::ptrdiff_t>(at[20]));
    const std::vector<uint8_t> tail(audio.begin() + static_cast<std::ptrdiff_t>(at[20]),
                                    audio.end());
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"garbage over two frames", overwritten},
        {"garbage between two frames",
         joined({head, std::vector<uint8_t>(noise.begin(), noise.begin() + 500), tail})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = dir.file("damaged.mp3");
        sxtest::writeFile(mp3, c.file);
        const WaveFile expected = sxtest::mpg123Wave(mp3, dir.file("mpg123.wav"));
        ASSERT_GT(expected.data.size(), 100000u);
        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convert(mp3, out, wavRequest(expected.format)), 0);
        const WaveFile got = readWave(out);
        EXPECT_EQ(got.data.size(), expected.data.size());
        EXPECT_TRUE(got.data == expected.data);
    }
}

// Streams of one or two frames: alone, behind an ID3v2.4 tag, followed by
// padding or a tag. mpg123 decodes two frames but never a lone one; as
// decoding only looks back, a lone frame's samples are the first 1152 of what
// mpg123 makes of that frame and the next.
TEST(Mp3Input, StreamsOfOneOrTwoFrames) {
    TempDir dir;
    const std::vector<uint8_t> mp3 = sxtest::readFile(
        encodeTone(dir, "plain.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -t -b 128 IN OUT"));
    const std::vector<size_t> at = frameOffsets(mp3);
    ASSERT_GT(at.size(), 10u);
    auto frames = [&](size_t count) {
        return std::vector<uint8_t>(mp3.begin() + static_cast<std::ptrdiff_t>(at[5]),
                                    mp3.begin() + static_cast<std::ptrdiff_t>(at[5 + count]));
    };
    std::vector<uint8_t> v1 = {'T', 'A', 'G'};
    v1.resize(128, 'x');
    const std::string title =
        std::string("TIT2") + '\0' + '\0' + '\0' + '\5' + '\0' + '\0' + '\3' + "Jing";
    const std::vector<uint8_t> tag = joined({id3v2Tag(200, title), std::vector<uint8_t>(185, 0)});
    const std::vector<uint8_t> padding(500, 0);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        size_t frames;
    } cases[] = {
        {"one frame", frames(1), 1},
        {"one frame behind an ID3v2.4 tag", joined({tag, frames(1)}), 1},
        {"one frame and padding", joined({frames(1), padding}), 1},
        {"one frame and an ID3v1 tag", joined({frames(1), v1}), 1},
        {"one frame and an APEv2 tag", joined({frames(1), apeTag()}), 1},
        {"two frames", frames(2), 2},
        {"two frames and padding", joined({frames(2), padding}), 2},
        {"two frames and an ID3v1 tag", joined({frames(2), v1}), 2},
        {"two frames and a Lyrics3 tag", joined({frames(2), lyrics3Tag()}), 2},
        {"two frames between ID3v2.4 and APEv2 tags", joined({tag, frames(2), apeTag()}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string longer = dir.file("longer.mp3");
        sxtest::writeFile(longer, frames(c.frames + 1));
        WaveFile expected = sxtest::mpg123Wave(longer, dir.file("mpg123.wav"));
        ASSERT_EQ(expected.data.size(), (c.frames + 1) * 4608);
        expected.data.resize(c.frames * 4608);
        const std::string in = dir.file("short.mp3");
        sxtest::writeFile(in, c.file);
        if (c.frames == 2) {
            EXPECT_TRUE(sxtest::mpg123Wave(in, dir.file("mpg123.wav")).data == expected.data);
        }
        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convert(in, out, wavRequest(expected.format)), 0);
        EXPECT_TRUE(readWave(out).data == expected.data);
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
    for (const char* made :
         {"-c:a libmp3lame mp3.avi", "-c:a pcm_s16le pcm.avi", "-c:a libmp3lame mp3.mkv"}) {
        const std::string args(made);
        const size_t space = args.rfind(' ');
        mustRun("ffmpeg -v error -y -i " + quote(tone) + " " + args.substr(0, space) + " " +
                quote(dir.file(args.substr(space + 1))) + " 2>&1");
    }
    const std::string silence = dir.file("silence.wav");
    mustRun("sox -n -r 44100 -c 2 -b 16 " + quote(silence) + " trim 0 0");
    mustRun("lame --quiet -b 128 " + quote(silence) + " " + quote(dir.file("nothing.mp3")));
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
        bool described = false;  // SXGetInputInfo tells its format
        bool container = false;  // mpg123 finds frames in it
    } cases[] = {
        {"AIFF", sxtest::readFile(dir.file("tone.aiff"))},
        {"FLAC", sxtest::readFile(dir.file("tone.flac"))},
        {"M4A", sxtest::readFile(dir.file("tone.m4a"))},
        {"random bytes", noise},
        {"cut inside the tag", std::vector<uint8_t>(bigTag.begin(), bigTag.begin() + 30000)},
        {"tag past the end", joined({lying, sxtest::readFile(mp3)})},
        {"AVI of MP3 audio", sxtest::readFile(dir.file("mp3.avi"))},
        {"AVI of PCM", sxtest::readFile(dir.file("pcm.avi"))},
        // mpg123 decodes the frames it finds between the blocks; ffprobe
        // reads a Matroska file.
        {"Matroska of MP3 audio", sxtest::readFile(dir.file("mp3.mkv")), false, true},
        {"ID3 frames and no audio", trickyTag(3000)},
        // A LAME file of no samples: frames whose samples are all encoder
        // delay and padding. The file can be described; it converts to
        // nothing.
        {"no audio at all", sxtest::readFile(dir.file("nothing.mp3")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("odd.mp3");
        sxtest::writeFile(in, c.file);
        // mpg123 writes no samples from it.
        const std::string reference = dir.file("mpg123.wav");
        sxtest::run("mpg123 -q -w " + quote(reference) + " " + quote(in) + " 2>&1");
        if (c.container) {
            EXPECT_EQ(sxtest::mustRun("ffprobe -v error -show_entries format=format_name -of "
                                      "default=nw=1:nk=1 " +
                                      quote(in)),
                      "matroska,webm\n");
        } else {
            EXPECT_LE(sxtest::fileSize(reference), 44u);
        }
        const std::string out = dir.file("out.wav");
        EXPECT_EQ(sxtest::convert(in, out, sxtest::Request{}), -1);
        EXPECT_FALSE(sxtest::exists(out));
        SXInputInfo info{};
        info.structSize = sizeof info;
        EXPECT_EQ(SXGetInputInfo(sxtest::u16(in).c_str(), &info), c.described ? 0 : -1);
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
