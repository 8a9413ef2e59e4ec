// Every input type into every file output type through SXConvertFile: the
// output is read back by ffprobe with the input's duration and the requested
// channel count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "conversion.h"
#include "media_probe.h"
#include "test_support.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

constexpr double kSeconds = 1.0;

struct Input {
    const char* name;
    const char* file;
    // The shell command making it from tone.wav in the current folder.
    const char* make;
};

const Input kInputs[] = {
    {"WAV", "in.wav", "cp tone.wav in.wav"},
    {"MP3", "in.mp3", "lame --quiet -b 160 tone.wav in.mp3"},
    {"Ogg", "in.ogg", "oggenc -Q -q 4 -o in.ogg tone.wav"},
    {"APE", "in.ape", "SXCONVERT ape-encode tone.wav in.ape --level 2000"},
    {"WMA", "in.wma", "ffmpeg -v error -i tone.wav -c:a wmav2 -b:a 192k in.wma"},
    {"FLAC", "in.flac", "flac --silent -5 -o in.flac tone.wav"},
    {"Ogg FLAC", "oggflac.flac", "flac --silent --ogg -5 -o oggflac.flac tone.wav"},
    {"AIFF", "in.aiff", "sox tone.wav in.aiff"},
    // Input types go by the name's last three letters: an AVI file is read
    // as a WAV input.
    {"AVI", "avi.wav",
     "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -i tone.wav -shortest "
     "-c:v mjpeg -c:a pcm_s16le -f avi -y avi.wav"},
};

struct Output {
    const char* name;
    const char* extension;
    uint16_t type;
    const char* codec;
};

const Output kOutputs[] = {
    {"WAV", "wav", SX_OUTPUT_WAV, "pcm_s16le"},    {"MP3", "mp3", SX_OUTPUT_MP3, "mp3"},
    {"Ogg", "ogg", SX_OUTPUT_OGG, "vorbis"},       {"APE", "ape", SX_OUTPUT_APE, "ape"},
    {"WMA", "wma", SX_OUTPUT_WMA, "wmav2"},        {"FLAC", "flac", SX_OUTPUT_FLAC, "flac"},
    {"AIFF", "aiff", SX_OUTPUT_AIFF, "pcm_s16be"},
};

Request requestFor(const Output& out, bool mono) {
    Request r;
    r.outputType = out.type;
    r.rate = 44100;
    if (out.type == SX_OUTPUT_MP3) {
        r.bitrate = 128;
        r.channels = mono ? 3 : 0;  // an MPEG channel mode
        r.mp3Mode = mono ? 3 : 1;
    } else {
        r.channels = mono ? 1 : 2;
    }
    if (out.type == SX_OUTPUT_OGG) {
        r.avgBytesPerSec = 4;
    }
    if (out.type == SX_OUTPUT_APE) {
        r.avgBytesPerSec = 2000;
    }
    if (out.type == SX_OUTPUT_FLAC) {
        r.avgBytesPerSec = 5;
    }
    if (out.type == SX_OUTPUT_WMA) {
        r.avgBytesPerSec = 128;  // kbit/s
    }
    return r;
}

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Seconds of audio as the format's reference decoder gives them: oggdec for
// Ogg Vorbis (ffmpeg drops the first half block), flac -d for FLAC (which
// also checks the MD5 signature), ffmpeg otherwise (which also trims an
// MP3's encoder delay where a tag gives it).
double decodedSeconds(const std::string& file, int channels) {
    const std::string command =
        endsWith(file, ".ogg") ? "oggdec -Q -R -o - " + quote(file) + " | wc -c"
        : endsWith(file, ".flac")
            ? "flac -s -d --force-raw-format --endian=little --sign=signed -c " + quote(file) +
                  " | wc -c"
            : "ffmpeg -v error -i " + quote(file) + " -f s16le - | wc -c";
    return std::stod(mustRun(command)) / 2.0 / channels / 44100.0;
}

class ConversionMatrix : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        sxtest::makeTone(dir_->file("tone.wav"), 44100, 2, 16, kSeconds);
        for (const Input& in : kInputs) {
            std::string command = in.make;
            const std::string tool = "SXCONVERT";
            if (command.compare(0, tool.size(), tool) == 0) {
                command = quote(sxtest::cliPath()) + command.substr(tool.size());
            }
            mustRun("cd " + quote(dir_->path()) + " && " + command + " 2>&1");
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};

TempDir* ConversionMatrix::dir_ = nullptr;

TEST_F(ConversionMatrix, EveryInputIntoEveryOutput) {
    for (const Input& in : kInputs) {
        for (const Output& out : kOutputs) {
            for (const bool mono : {false, true}) {
                SCOPED_TRACE(std::string(in.name) + " to " + out.name + (mono ? ", mono" : ""));
                const std::string target = dir_->file(std::string("out-") + in.name +
                                                      (mono ? "-mono." : ".") + out.extension);
                ASSERT_EQ(sxtest::convert(dir_->file(in.file), target, requestFor(out, mono)), 0);
                EXPECT_EQ(sxtest::ffprobe(target, "stream=codec_name"), out.codec);
                EXPECT_EQ(sxtest::ffprobe(target, "stream=channels"), mono ? "1" : "2");
                EXPECT_EQ(sxtest::ffprobe(target, "stream=sample_rate"), "44100");
                // Lossy steps add at most an encoder's delay and a frame or block.
                const bool lossy = std::string(in.name) == "MP3" || std::string(in.name) == "WMA" ||
                                   out.type == SX_OUTPUT_MP3 || out.type == SX_OUTPUT_WMA;
                EXPECT_NEAR(decodedSeconds(target, mono ? 1 : 2), kSeconds, lossy ? 0.08 : 0.001);
            }
        }
    }
    // Nothing is left beside the outputs.
    for (const std::string& name : sxtest::listDir(dir_->path())) {
        EXPECT_EQ(name.find("__temp__"), std::string::npos) << name;
    }
}

}  // namespace
