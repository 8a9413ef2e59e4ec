// SXGetInputInfo against what ffprobe reads from the same files, and
// SXDetectInputType on them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion.h"
#include "media_probe.h"
#include "sxconvert.h"
#include "test_support.h"

namespace {

using sxtest::quote;

// The UTF-16 copy of the path is a local, so its pointer is good only for the length of this call.
// `info` goes through untouched, null included, so each test sets `structSize` itself beforehand.
int32_t describe(const std::string& path, SXInputInfo* info) {
    const std::u16string name = sxtest::u16(path);
    return SXGetInputInfo(name.c_str(), info);
}

// SXDetectInputType of path; -2 when it fails.
int32_t detect(const std::string& path) {
    const std::u16string name = sxtest::u16(path);
    int32_t type = -2;
    return SXDetectInputType(name.c_str(), &type) == 0 ? type : -2;
}

TEST(InputInfo, MatchesFfprobeForEveryType) {
    sxtest::TempDir dir;
    struct Case {
        std::string name;
        std::string make;  // a shell command; IN is a tone, OUT the file
        int32_t type;
        uint16_t bits;
    };
    const Case cases[] = {
        {"u8.wav", "sox IN -b 8 -e unsigned OUT", SX_INPUT_WAV, 8},
        // Float comes out of the codec layer as 32-bit integer PCM.
        {"float.wav", "sox IN -b 32 -e float OUT", SX_INPUT_WAV, 32},
        // An AVI file named like a WAV file: its own rate, not a default.
        {"movie.wav",
         "ffmpeg -v error -f lavfi -i color=c=black:s=32x32:r=5 -i IN -shortest -c:v mjpeg "
         "-c:a pcm_s16le -ar 48000 -f avi OUT",
         SX_INPUT_WAV, 16},
        {"mono.mp3", "lame --quiet -m m --resample 24 IN OUT", SX_INPUT_MP3, 16},
        // Stereo is channel mode 0 in the frame header; no tag frame, whose
        // delay and padding ffprobe's duration keeps.
        {"stereo.mp3", "sox IN -c 2 -t wav - | lame --quiet -t -m s - OUT", SX_INPUT_MP3, 16},
        {"stereo.ogg", "oggenc -Q IN -o OUT", SX_INPUT_OGG, 16},
        {"tone.wma", "ffmpeg -v error -i IN -c:a wmav2 -b:a 64k OUT", SX_INPUT_WMA, 16},
        {"tone.m4a", "ffmpeg -v error -i IN -c:a aac -b:a 64k OUT", SX_INPUT_AAC, 16},
        // ALAC is read at its own width.
        {"alac.mp4", "ffmpeg -v error -i IN -af aformat=s32 -c:a alac -f mp4 OUT", SX_INPUT_AAC,
         24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = sxtest::encodeTone(dir, c.name, "-r 32000 -c 1 -b 16", c.make);
        SXInputInfo info{};
        info.structSize = sizeof info;
        ASSERT_EQ(describe(path, &info), 0);
        EXPECT_EQ(info.inputType, c.type);
        EXPECT_EQ(detect(path), c.type);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_EQ(info.structSize, sizeof info);
        const std::string probed = sxtest::ffprobe(path, "stream=sample_rate,channels");
        EXPECT_EQ(std::to_string(info.sampleRate) + "\n" + std::to_string(info.channels), probed);
        // ffprobe gives an AVI audio stream no duration: its source's then.
        std::string duration = sxtest::ffprobe(path, "stream=duration");
        if (duration == "N/A") {
            duration = sxtest::ffprobe(path + ".src.wav", "stream=duration");
        }
        const double seconds = std::atof(duration.c_str());
        EXPECT_NEAR(static_cast<double>(info.durationMs) / 1000, seconds, 0.06);
        EXPECT_GT(info.bitrateKbps, 0u);
    }
}

TEST(InputInfo, ApeFileAsTheDecompressorReadsIt) {
    sxtest::TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 22050, 1, 24, 1.5);
    sxtest::Request request;
    request.outputType = SX_OUTPUT_APE;
    request.rate = 22050;
    request.channels = 1;
    request.bits = 24;
    request.avgBytesPerSec = 2000;
    const std::string ape = dir.file("out.ape");
    ASSERT_EQ(sxtest::convert(wav, ape, request), 0);
    SXInputInfo info{};
    info.structSize = sizeof info;
    ASSERT_EQ(describe(ape, &info), 0);
    EXPECT_EQ(info.inputType, SX_INPUT_APE);
    EXPECT_EQ(info.formatTag, SX_OUTPUT_APE);
    // The channel count and depth are written out because 24 bits in mono is what the request
    // asked for; only the rate comes from the record, so the string is "22050\n1\n24".
    EXPECT_EQ(std::to_string(info.sampleRate) + "\n1\n24",
              sxtest::ffprobe(ape, "stream=sample_rate,channels,bits_per_raw_sample"));
    // 1.5 s at 22050 Hz is 33075 samples, exactly 1500 ms. APE is lossless and adds no padding, so
    // 1 ms of rounding is enough.
    EXPECT_NEAR(static_cast<double>(info.durationMs), 1500, 1);
}

// Failures leave the record alone and say why through SXGetLastError; a
// success clears the code.
TEST(InputInfo, FailuresLeaveTheRecordAlone) {
    sxtest::TempDir dir;
    const std::string text = dir.file("notes.mp3");
    sxtest::writeFile(text, std::string(5000, 'x'));
    const std::string flac = dir.file("in.flac");
    sxtest::writeFile(flac, std::string("fLaC"));
    sxtest::writeFile(dir.file("empty.wav"), std::string());
    const std::string wav = dir.file("tone.wav");
    sxtest::makeTone(wav, 8000, 1, 16, 0.1);
    // The tone with a channel count of 0 in its format chunk.
    std::vector<uint8_t> silent = sxtest::readFile(wav);
    silent[22] = silent[23] = 0;
    sxtest::writeFile(dir.file("no-channels.wav"), silent);
    const struct {
        std::string path;
        int32_t code;
    } cases[] = {
        {text, SX_E_BAD_INPUT},
        {flac, SX_E_UNSUPPORTED_INPUT},
        {dir.file("missing.ogg"), static_cast<int32_t>(0x80070002)},
        {dir.file("empty.wav"), SX_E_BAD_INPUT},
        {dir.file("no-channels.wav"), SX_E_BAD_INPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SXInputInfo info;
        std::memset(&info, 0x5A, sizeof info);
        info.structSize = sizeof info;
        ASSERT_EQ(describe(wav, &info), 0);
        EXPECT_EQ(SXGetLastError(), 0);
        std::memset(&info, 0x5A, sizeof info);
        info.structSize = sizeof info;
        EXPECT_EQ(describe(c.path, &info), -1);
        EXPECT_EQ(info.inputType, 0x5A5A5A5A);
        EXPECT_EQ(SXGetLastError(), c.code);
    }
    SXInputInfo info{};
    EXPECT_EQ(SXGetInputInfo(nullptr, &info), -1);
    EXPECT_EQ(SXGetLastError(), static_cast<int32_t>(0x80070057));
    EXPECT_EQ(describe(text, nullptr), -1);
}

// The content sniffer tells nothing of a file it does not know, and fails,
// saying why, for one it cannot read.
TEST(InputInfo, DetectInputTypeFailures) {
    sxtest::TempDir dir;
    const std::string text = dir.file("notes.mp3");
    sxtest::writeFile(text, std::string(5000, 'x'));
    EXPECT_EQ(detect(text), SX_INPUT_UNKNOWN);
    EXPECT_EQ(SXGetLastError(), 0);
    EXPECT_EQ(detect(dir.file("missing.ogg")), -2);
    EXPECT_EQ(SXGetLastError(), static_cast<int32_t>(0x80070002));
    int32_t type = 7;
    EXPECT_EQ(SXDetectInputType(nullptr, &type), -1);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(SXGetLastError(), static_cast<int32_t>(0x80070057));
}

TEST(InputInfo, WritesNoBytePastTheCallersSize) {
    sxtest::TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 8000, 2, 16, 0.3);
    SXInputInfo info;
    std::memset(&info, 0x5A, sizeof info);
    // Eight bytes take in `structSize` and `inputType` and end before `sampleRate`, which must
    // therefore keep its fill pattern.
    info.structSize = 8;
    ASSERT_EQ(describe(wav, &info), 0);
    EXPECT_EQ(info.structSize, 8u);
    EXPECT_EQ(info.inputType, SX_INPUT_WAV);
    EXPECT_EQ(info.sampleRate, 0x5A5A5A5Au);
    // Four bytes hold nothing but the size field itself, and such a record is refused.
    info.structSize = 4;
    EXPECT_EQ(describe(wav, &info), -1);
}

// The tool's defaults are what the library reads: the AVI stream's 48 kHz.
TEST(InputInfo, ToolTakesItsDefaultsFromTheProbe) {
    sxtest::TempDir dir;
    const std::string avi = sxtest::encodeTone(
        dir, "movie.wav", "-r 48000 -c 1 -b 16",
        "ffmpeg -v error -f lavfi -i color=c=black:s=32x32:r=5 -i IN -shortest -c:v mjpeg "
        "-c:a pcm_s16le -f avi OUT");
    const std::string out = dir.file("out.wav");
    // No rate or channel option is given, so the 48000 and 1 checked below can only come from the
    // tool's own defaults.
    sxtest::mustRun(quote(sxtest::cliPath()) + " convert " + quote(avi) + " " + quote(out) +
                    " --quiet 2>&1");
    EXPECT_EQ(sxtest::ffprobe(out, "stream=sample_rate,channels"), "48000\n1");
}

}  // namespace
