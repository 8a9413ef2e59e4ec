// Conversions of every input type to MP3 through SXConvertFile, checked with ffprobe, mediainfo
// and mpg123: the bit rate of the frames, the VBR tag, the channel count, the
// sample count, and what a failing encoder leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "media_probe.h"
#include "sxconvert.h"
#include "test_support.h"

using namespace sxtest;

namespace {

// Each value is one run of the Mp3Output tests; a new one also needs a case in makeInput and
// nameOf and an entry in the suite's value list.
enum class Input { Wav, Mp3, Ogg, Ape };

// A 1.5-second stereo input of the kind, and its length in samples per channel
// as an independent decoder reads it.
size_t makeInput(Input kind, const TempDir& dir, std::string* path) {
    const std::string wav = dir.file("tone.wav");
    makeTone(wav, 44100, 2, 16, 1.5);
    switch (kind) {
        case Input::Wav:
            *path = wav;
            // soxi -s counts samples per channel, here 44100 * 1.5 = 66150.
            return std::stoul(trimmed(mustRun("soxi -s " + quote(wav))));
        case Input::Mp3:
            *path = dir.file("in.mp3");
            mustRun("lame --quiet -V 2 " + quote(wav) + " " + quote(*path));
            // The length is taken from the decoded MP3 and not from the tone, so that the tests
            // compare against what a decoder really gets out of this input.
            return mpg123Frames(*path, 2);
        case Input::Ogg:
            *path = dir.file("in.ogg");
            mustRun("oggenc -Q -q 3 -o " + quote(*path) + " " + quote(wav));
            // Raw output is 16-bit stereo, 4 bytes per sample pair: 264600 bytes would be 66150
            // samples per channel.
            return mustRun("oggdec -Q -R -o - " + quote(*path)).size() / 4;
        case Input::Ape: {
            *path = dir.file("in.ape");
            Request r;
            r.outputType = SX_OUTPUT_APE;
            r.avgBytesPerSec = 2000;
            // The library writes this input itself, so the APE runs depend on its APE output too.
            // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a
            // value.
            EXPECT_EQ(convert(wav, *path, r), 0);
            return mustRun("ffmpeg -v error -i " + quote(*path) + " -f s16le -").size() / 4;
        }
    }
    return 0;
}

// gtest puts these into the test names, so they must be unique and hold only letters and digits.
const char* nameOf(Input kind) {
    switch (kind) {
        case Input::Wav:
            return "WAV";
        case Input::Mp3:
            return "MP3";
        case Input::Ogg:
            return "Ogg";
        case Input::Ape:
            return "APE";
    }
    return "";
}

// Looks in the test's own directory, where the outputs are written as well.
bool hasTemporary(const TempDir& dir) {
    return exists(dir.file("__temp__.wav"));
}

}  // namespace

class Mp3Output : public testing::TestWithParam<Input> {};

TEST_P(Mp3Output, ConstantBitRateIsTaggedAndGapless) {
    TempDir dir;
    std::string input;
    const size_t length = makeInput(GetParam(), dir, &input);
    const std::string out = dir.file("out.mp3");
    Request r;
    r.outputType = SX_OUTPUT_MP3;
    r.bitrate = 128;
    ASSERT_EQ(convert(input, out, r), 0);
    EXPECT_FALSE(hasTemporary(dir));
    // At 44.1 kHz a 128 kbit/s frame is 417 or 418 bytes, every one of them,
    // the tag frame in front included.
    const std::vector<size_t> sizes = packetSizes(out);
    ASSERT_FALSE(sizes.empty());
    size_t total = 0;
    for (const size_t size : sizes) {
        EXPECT_TRUE(size == 417 || size == 418) << size;
        total += size;
    }
    EXPECT_EQ(total + 417, fileSize(out));
    EXPECT_EQ(mediainfo(out, "%BitRate_Mode% %BitRate% %Channel(s)% %SamplingRate%"),
              "CBR 128000 2 44100");
    // The Info tag counts the frames and carries the encoder's delay and
    // padding, so both decoders give back exactly the input's samples.
    EXPECT_EQ(xingFrames(out), -1);
    EXPECT_EQ(xingFrames(out, "Info"), static_cast<int64_t>(sizes.size()));
    EXPECT_EQ(mpg123Frames(out, 2), length);
    EXPECT_EQ(ffmpegSamples16(out, dir.file("out.raw")).size(), length * 2);
}

namespace {

// VBR: the tag counts the frames and carries the delay and padding, so the
// decoder gives back exactly the input's samples; the channel count follows
// nChannels whatever the mode.
void expectTaggedVbr(const std::string& input, size_t length, const TempDir& dir, uint32_t rate,
                     uint16_t nChannels, uint16_t mp3Mode, int channels, uint32_t maxBitrate) {
    SCOPED_TRACE(testing::Message()
                 << rate << " Hz, nChannels " << nChannels << " mode " << mp3Mode);
    const std::string out = dir.file("out.mp3");
    Request r;
    r.outputType = SX_OUTPUT_MP3;
    r.rate = rate;
    r.channels = nChannels;
    r.mp3Mode = mp3Mode;
    r.vbr = true;
    r.vbrMin = 32;
    r.vbrMax = maxBitrate;
    r.vbrQuality = 4;
    ASSERT_EQ(convert(input, out, r), 0);
    EXPECT_FALSE(hasTemporary(dir));
    EXPECT_EQ(ffprobe(out, "stream=channels,sample_rate"),
              std::to_string(rate) + "\n" + std::to_string(channels));
    EXPECT_EQ(mediainfo(out, "%BitRate_Mode%"), "VBR");
    EXPECT_EQ(xingFrames(out), static_cast<int64_t>(packetCount(out)));
    EXPECT_EQ(mpg123Frames(out, channels), length);
    // The library reads what it wrote, in every mode (stereo is mode 0).
    const std::u16string name = u16(out);
    SXInputInfo info{};
    info.structSize = sizeof info;
    ASSERT_EQ(SXGetInputInfo(name.c_str(), &info), 0);
    EXPECT_EQ(info.inputType, SX_INPUT_MP3);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(info.sampleRate, rate);
}

}  // namespace

TEST_P(Mp3Output, VariableBitRateIsTaggedAndGapless) {
    struct Case {
        uint16_t nChannels;
        uint16_t mp3Mode;
        int channels;
    };
    // nChannels decides the channels: 3 is one, anything else two.
    const Case cases[] = {{1, 1, 2}, {3, 3, 1}, {3, 1, 1}, {0, 3, 2}};
    TempDir dir;
    std::string input;
    const size_t length = makeInput(GetParam(), dir, &input);
    for (const Case& c : cases) {
        expectTaggedVbr(input, length, dir, 44100, c.nChannels, c.mp3Mode, c.channels, 320);
    }
}

// Other rates and lengths that fill no whole frame, from WAV files of the
// channels the encoder takes.
TEST(Mp3OutputVbr, EveryRateAndLengthIsGapless) {
    struct Case {
        uint32_t rate;
        uint16_t nChannels;
        uint16_t mp3Mode;
        int channels;  // of the input, and of the stream written
        uint32_t frames;
    };
    const Case cases[] = {
        {44100, 1, 1, 2, 44100 + 1001}, {44100, 3, 3, 1, 44100 + 1001},
        {44100, 3, 0, 1, 44100 + 7},    {44100, 0, 3, 2, 44100},
        {22050, 2, 0, 2, 22050 + 333},  {48000, 3, 3, 1, 48000 * 3 / 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string wav = dir.file("in.wav");
        mustRun("sox -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                " -n -b 16 " + quote(wav) + " synth " + std::to_string(c.frames) +
                "s sine 440 sine 660 gain -6 2>&1");
        ASSERT_EQ(std::stoul(trimmed(mustRun("soxi -s " + quote(wav)))), c.frames);
        expectTaggedVbr(wav, c.frames, dir, c.rate, c.nChannels, c.mp3Mode, c.channels, 256);
    }
}

// The last argument names each run by its input, giving names that end in /WAV or /Ogg instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Inputs, Mp3Output,
                         testing::Values(Input::Wav, Input::Mp3, Input::Ogg, Input::Ape),
                         [](const testing::TestParamInfo<Input>& param) {
                             return std::string(nameOf(param.param));
                         });

// An encoder that cannot be loaded or used: -1, no temporary file, and the
// old output as it was.
// Low bit rates keep the requested rate: the encoder does not lower it.
TEST(Mp3OutputRate, LowBitRatesKeepTheRate) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 1.0);
    // LAME left to itself picks a lower sample rate for stereo at rates as low as 32 kbit/s; 96 is
    // a milder case.
    for (const uint32_t kbps : {32u, 96u}) {
        const std::string out = dir.file("out.mp3");
        Request r;
        r.outputType = SX_OUTPUT_MP3;
        r.bitrate = kbps;
        ASSERT_EQ(convert(wav, out, r), 0);
        EXPECT_EQ(trimmed(mustRun("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " +
                                  quote(out))),
                  "44100")
            << kbps << " kbit/s";
    }
}

TEST(Mp3OutputFailure, UnusableEncoderLeavesTheOutputAlone) {
    TempDir dir;
    const std::string stub = dir.file("stub.c");
    // The stub compiles and loads as a shared object but defines just these five functions, and
    // its beInitStream returns 0 without filling anything in. The job has to fail even though a
    // lame_enc.so is found.
    writeFile(stub, std::string("unsigned beInitStream(void) { return 0; }\n"
                                "unsigned beEncodeChunk(void) { return 0; }\n"
                                "unsigned beDeinitStream(void) { return 0; }\n"
                                "unsigned beCloseStream(void) { return 0; }\n"
                                "void beVersion(void) {}\n"));
    mustRun("mkdir " + quote(dir.file("incomplete")) + " " + quote(dir.file("empty")));
    mustRun("cc -shared -fPIC -o " + quote(dir.file("incomplete/lame_enc.so")) + " " + quote(stub));
    const std::string wav = dir.file("in.wav");
    makeTone(wav, 44100, 2, 16, 0.5);
    const std::string out = dir.file("out.mp3");
    // The first folder has no encoder and the second has the stub. libDir() does hold a
    // lame_enc.so, but unlike the other two it is passed without a closing slash, and that must
    // fail as well.
    const std::string folders[] = {dir.file("empty/"), dir.file("incomplete/"), libDir()};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // Written anew for each folder, so that damage done in one round cannot carry over into
        // the next.
        writeFile(out, std::string("old output"));
        Request request;
        request.outputType = SX_OUTPUT_MP3;
        request.bitrate = 128;
        request.encoders = folder;
        EXPECT_EQ(convert(wav, out, request), -1);
        EXPECT_FALSE(hasTemporary(dir));
        // The whole contents are compared, since an output that was cut short or rewritten would
        // still exist.
        const std::vector<uint8_t> kept = readFile(out);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old output");
    }
}
