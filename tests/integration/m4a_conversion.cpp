// AAC in M4A through SXConvertFile, into and out of every other type, at
// 44.1 and 48 kHz, mono and stereo: ffprobe reads the track's samples (its
// edit list) as exactly those of the source, ffmpeg decodes every output
// with the source's duration; an ALAC input decodes bit-exactly; a damaged
// input fails and leaves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "media_probe.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

constexpr double kSeconds = 1.2345;  // not a whole number of AAC frames

struct Shape {
    int rate;
    int channels;
};
const Shape kShapes[] = {{44100, 2}, {44100, 1}, {48000, 2}, {48000, 1}};

struct Other {
    const char* ext;
    uint16_t type;
    uint32_t avgBytesPerSec;  // the request's
    // The shell command making in.EXT from tone.wav in the current folder.
    const char* make;
    bool lossless;
};

const Other kOthers[] = {
    {"wav", SX_OUTPUT_WAV, 0, "cp tone.wav in.wav", true},
    {"mp3", SX_OUTPUT_MP3, 0, "lame --quiet -b 160 tone.wav in.mp3", false},
    {"ogg", SX_OUTPUT_OGG, 4, "oggenc -Q -q 4 -o in.ogg tone.wav", false},
    {"ape", SX_OUTPUT_APE, 2000, "SXCONVERT ape-encode tone.wav in.ape --level 2000", true},
    {"wma", SX_OUTPUT_WMA, 128, "ffmpeg -v error -i tone.wav -c:a wmav2 -b:a 128k in.wma", false},
};

Request requestFor(uint16_t type, uint32_t avgBytesPerSec, const Shape& shape) {
    Request r;
    r.outputType = type;
    r.rate = static_cast<uint32_t>(shape.rate);
    r.avgBytesPerSec = avgBytesPerSec;
    if (type == SX_OUTPUT_MP3) {
        r.bitrate = 128;
        r.channels = shape.channels == 1 ? 3 : 0;  // an MPEG channel mode
        r.mp3Mode = shape.channels == 1 ? 3 : 1;
    } else {
        r.channels = static_cast<uint16_t>(shape.channels);
    }
    return r;
}

Request m4aRequest(const Shape& shape, uint32_t kbps = 128) {
    return requestFor(SX_OUTPUT_AAC, kbps, shape);
}

// Samples per channel of the first audio stream as ffprobe counts them.
uint64_t trackSamples(const std::string& path) {
    return std::stoull(sxtest::ffprobe(path, "stream=duration_ts"));
}

uint64_t wavSamples(const std::string& path) {
    const sxtest::WaveFile wav = sxtest::readWave(path);
    return wav.data.size() / wav.format.nBlockAlign;
}

// Seconds ffmpeg decodes (oggdec for Ogg Vorbis, whose first half block
// ffmpeg drops).
double decodedSeconds(const std::string& file, const Shape& shape) {
    const bool ogg = file.size() > 4 && file.compare(file.size() - 4, 4, ".ogg") == 0;
    const std::string command = ogg ? "oggdec -Q -R -o - " + quote(file) + " | wc -c"
                                    : "ffmpeg -v error -i " + quote(file) + " -f s16le - | wc -c";
    return std::stod(mustRun(command)) / 2.0 / shape.channels / shape.rate;
}

std::string shapeName(const Shape& shape) {
    return std::to_string(shape.rate) + (shape.channels == 1 ? "-mono" : "-stereo");
}

// Makes tone.wav of the shape and every other type's input from it in dir.
void makeInputs(const TempDir& dir, const Shape& shape) {
    sxtest::makeTone(dir.file("tone.wav"), shape.rate, shape.channels, 16, kSeconds);
    for (const Other& other : kOthers) {
        std::string command = other.make;
        const std::string tool = "SXCONVERT";
        if (command.compare(0, tool.size(), tool) == 0) {
            command = quote(sxtest::cliPath()) + command.substr(tool.size());
        }
        mustRun("cd " + quote(dir.path()) + " && " + command + " 2>&1");
    }
}

TEST(M4aConversion, EveryTypeIntoM4aHasTheSourcesSamples) {
    for (const Shape& shape : kShapes) {
        TempDir dir;
        makeInputs(dir, shape);
        const uint64_t toneSamples = wavSamples(dir.file("tone.wav"));
        for (const Other& other : kOthers) {
            SCOPED_TRACE(std::string(other.ext) + " " + shapeName(shape));
            const std::string input = dir.file(std::string("in.") + other.ext);
            const std::string m4a = dir.file(std::string("out-") + other.ext + ".m4a");
            const std::string decoded = dir.file(std::string("decoded-") + other.ext + ".wav");
            ASSERT_EQ(sxtest::convert(input, m4a, m4aRequest(shape)), 0);
            EXPECT_EQ(sxtest::ffprobe(m4a, "stream=codec_name"), "aac");
            EXPECT_EQ(sxtest::ffprobe(m4a, "stream=sample_rate"), std::to_string(shape.rate));
            EXPECT_EQ(sxtest::ffprobe(m4a, "stream=channels"), std::to_string(shape.channels));
            // The source's samples: the tone's for a lossless input, what a
            // conversion to WAV decodes of a lossy one.
            ASSERT_EQ(sxtest::convert(input, decoded, requestFor(SX_OUTPUT_WAV, 0, shape)), 0);
            const uint64_t sourceSamples = wavSamples(decoded);
            if (other.lossless) {
                EXPECT_EQ(sourceSamples, toneSamples);
            }
            EXPECT_EQ(trackSamples(m4a), sourceSamples);
            // ffmpeg skips the priming samples by the edit list; it decodes
            // the last frame whole.
            const double seconds = static_cast<double>(sourceSamples) / shape.rate;
            EXPECT_GE(decodedSeconds(m4a, shape), seconds - 0.0001);
            EXPECT_LT(decodedSeconds(m4a, shape), seconds + 1024.0 / shape.rate);
        }
    }
}

TEST(M4aConversion, M4aIntoEveryTypeHasTheTracksSamples) {
    for (const Shape& shape : kShapes) {
        TempDir dir;
        sxtest::makeTone(dir.file("tone.wav"), shape.rate, shape.channels, 16, kSeconds);
        // ffmpeg's own M4A, its edit list in samples.
        const std::string m4a = dir.file("in.m4a");
        mustRun("ffmpeg -v error -i " + quote(dir.file("tone.wav")) +
                " -c:a aac -b:a 128k -movie_timescale " + std::to_string(shape.rate) + " " +
                quote(m4a));
        const uint64_t samples = trackSamples(m4a);
        ASSERT_EQ(samples, wavSamples(dir.file("tone.wav")));
        for (const Other& other : kOthers) {
            SCOPED_TRACE(std::string(other.ext) + " " + shapeName(shape));
            const std::string target = dir.file(std::string("out.") + other.ext);
            ASSERT_EQ(
                sxtest::convert(m4a, target, requestFor(other.type, other.avgBytesPerSec, shape)),
                0);
            EXPECT_EQ(sxtest::ffprobe(target, "stream=sample_rate"), std::to_string(shape.rate));
            EXPECT_EQ(sxtest::ffprobe(target, "stream=channels"), std::to_string(shape.channels));
            const double seconds = static_cast<double>(samples) / shape.rate;
            if (other.lossless) {
                // Every sample of the track, and no more.
                EXPECT_NEAR(decodedSeconds(target, shape), seconds, 0.5 / shape.rate);
            } else {
                EXPECT_NEAR(decodedSeconds(target, shape), seconds, 0.08);
            }
        }
        // ffmpeg's decoding of the track, trimmed as ours is, is what ours gives.
        const std::string ours = dir.file("out.wav");
        const std::vector<int16_t> theirs = sxtest::ffmpegSamples16(
            m4a, dir.file("ffmpeg.raw"), "-af atrim=end_sample=" + std::to_string(samples));
        const std::vector<int16_t> decoded = sxtest::ffmpegSamples16(ours, dir.file("ours.raw"));
        sxtest::expectSamplesWithin(decoded, theirs, 1);
    }
}

TEST(M4aConversion, AlacInputDecodesBitExactly) {
    for (const int bits : {16, 24}) {
        for (const Shape& shape : kShapes) {
            SCOPED_TRACE(std::to_string(bits) + " bits " + shapeName(shape));
            TempDir dir;
            const std::string tone = dir.file("tone.wav");
            sxtest::makeTone(tone, shape.rate, shape.channels, bits, kSeconds);
            const std::string alac = dir.file("in.m4a");
            mustRun("ffmpeg -v error -i " + quote(tone) + " -c:a alac " + quote(alac));
            ASSERT_EQ(sxtest::ffprobe(alac, "stream=codec_name"), "alac");
            Request request = requestFor(SX_OUTPUT_WAV, 0, shape);
            request.bits = static_cast<uint16_t>(bits);
            const std::string out = dir.file("out.wav");
            ASSERT_EQ(sxtest::convert(alac, out, request), 0);
            const sxtest::WaveFile source = sxtest::readWave(tone);
            const sxtest::WaveFile decoded = sxtest::readWave(out);
            EXPECT_EQ(decoded.format.wBitsPerSample, bits);
            EXPECT_TRUE(decoded.data == source.data) << decoded.data.size() << " bytes decoded, "
                                                     << source.data.size() << " in the source";
        }
    }
}

TEST(M4aConversion, BitRateIsTheRequests) {
    TempDir dir;
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 3.0);
    for (const uint32_t kbps : {64u, 192u}) {
        const std::string m4a = dir.file("out" + std::to_string(kbps) + ".m4a");
        ASSERT_EQ(sxtest::convert(dir.file("tone.wav"), m4a, m4aRequest({44100, 2}, kbps)), 0);
        const double rate = std::stod(sxtest::ffprobe(m4a, "stream=bit_rate")) / 1000.0;
        EXPECT_NEAR(rate, kbps, kbps * 0.15) << kbps;
    }
}

// A file cut before its index, one with no media box, a text file under the
// name: each fails, says so, and no output (nor a temporary file) is left.
TEST(M4aConversion, DamagedInputFailsAndLeavesNothing) {
    TempDir dir;
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 1.0);
    const std::string good = dir.file("good.m4a");
    ASSERT_EQ(sxtest::convert(dir.file("tone.wav"), good, m4aRequest({44100, 2})), 0);
    const std::vector<uint8_t> bytes = sxtest::readFile(good);
    struct Damage {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> headerOnly(bytes.begin(), bytes.begin() + 32);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    const std::string text = "not an MP4 file at all\n";
    const Damage damages[] = {
        {"header.m4a", headerOnly},
        {"cut.m4a", cut},
        {"text.m4a", std::vector<uint8_t>(text.begin(), text.end())},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string input = dir.file(std::string("bad-") + damage.name);
        sxtest::writeFile(input, damage.bytes);
        const std::string out = dir.file("out.wav");
        EXPECT_EQ(sxtest::convert(input, out, requestFor(SX_OUTPUT_WAV, 0, {44100, 2})), -1);
        EXPECT_NE(SXGetLastError(), 0);
        EXPECT_FALSE(sxtest::exists(out));
        int status = 0;
        const std::string said = sxtest::run(
            quote(sxtest::cliPath()) + " convert " + quote(input) + " " + quote(out) + " 2>&1",
            &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(said.find("damaged or not of its type"), std::string::npos) << said;
        EXPECT_FALSE(sxtest::exists(out));
    }
    std::vector<std::string> left = sxtest::listDir(dir.path());
    EXPECT_EQ(left, (std::vector<std::string>{"bad-cut.m4a", "bad-header.m4a", "bad-text.m4a",
                                              "good.m4a", "tone.wav"}));
}

// An input of no samples gives no M4A file: the muxer would leave its track
// out, and nothing could read the file.
TEST(M4aConversion, NoAudioMakesNoFile) {
    TempDir dir;
    const std::string empty = dir.file("empty.wav");
    mustRun("sox -n -r 44100 -c 2 -b 16 " + quote(empty) + " trim 0 0");
    const std::string out = dir.file("out.m4a");
    EXPECT_EQ(sxtest::convert(empty, out, m4aRequest({44100, 2})), -1);
    EXPECT_EQ(static_cast<uint32_t>(SXGetLastError()), 0x80044073u);  // "The file holds no audio"
    EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{"empty.wav"});
}

}  // namespace
