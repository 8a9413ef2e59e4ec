// AIFF and AIFF-C through SXConvertFile and the tool, checked by sox and
// ffmpeg: lossless pairs are bit-exact both ways at every width, files other
// writers made decode exactly, rates survive the 80-bit rate field, float
// goes out as AIFF-C "fl32" and "fl64", damaged inputs fail and leave no
// output, and cut samples give what the file holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "media_probe.h"
#include "sxconvert.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

// MD5 of the samples as ffmpeg decodes them into a raw format ("s16le").
std::string ffmpegMd5(const std::string& path, const std::string& raw) {
    return mustRun("ffmpeg -v error -i " + quote(path) + " -f " + raw + " - | md5sum")
        .substr(0, 32);
}

const char* rawOf(int bits) {
    switch (bits) {
        case 8:
            return "s8";
        case 24:
            return "s24le";
        case 32:
            return "s32le";
        default:
            return "s16le";
    }
}

Request request(uint16_t type, int bits, uint32_t rate = 44100, uint16_t channels = 2) {
    Request r = sxtest::requestFor(type);
    r.bits = static_cast<uint16_t>(bits);
    r.rate = rate;
    r.channels = channels;
    return r;
}

TEST(AiffConversion, LosslessPairsAreBitExactBothWays) {
    for (const int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        TempDir dir;
        const std::string tone = dir.file("tone.wav");
        sxtest::makeTone(tone, 44100, 2, bits, 0.5);
        const std::string samples = ffmpegMd5(tone, rawOf(bits));
        const std::string aiff = dir.file("tone.aiff");
        ASSERT_EQ(sxtest::convert(tone, aiff, request(SX_OUTPUT_AIFF, bits)), 0);
        EXPECT_EQ(sxtest::ffprobe(aiff, "stream=codec_name"),
                  bits == 8 ? "pcm_s8" : "pcm_s" + std::to_string(bits) + "be");
        EXPECT_EQ(ffmpegMd5(aiff, rawOf(bits)), samples);
        EXPECT_EQ(mustRun("soxi -b " + quote(aiff)), std::to_string(bits) + "\n");

        ASSERT_EQ(sxtest::convert(aiff, dir.file("back.wav"), request(SX_OUTPUT_WAV, bits)), 0);
        EXPECT_EQ(ffmpegMd5(dir.file("back.wav"), rawOf(bits)), samples);
        if (bits <= 24) {  // what APE holds
            ASSERT_EQ(sxtest::convert(aiff, dir.file("tone.ape"), request(SX_OUTPUT_APE, bits)), 0);
            EXPECT_EQ(ffmpegMd5(dir.file("tone.ape"), rawOf(bits)), samples);
            ASSERT_EQ(sxtest::convert(dir.file("tone.ape"), dir.file("back.aiff"),
                                      request(SX_OUTPUT_AIFF, bits)),
                      0);
            EXPECT_EQ(ffmpegMd5(dir.file("back.aiff"), rawOf(bits)), samples);
        }
    }
}

// Files of other writers, each in a layout of its own, decode to the samples
// ffmpeg decodes from them.
TEST(AiffConversion, FilesOfOtherWritersDecodeExactly) {
    const struct {
        const char* name;
        const char* file;
        const char* make;  // from tone16.wav and tone24.wav in the current folder
        uint16_t type;
        int bits;
        const char* raw;
    } cases[] = {
        {"sox AIFF", "sox.aiff", "sox tone16.wav sox.aiff", SX_OUTPUT_WAV, 16, "s16le"},
        {"sox AIFF 8 bits", "sox8.aif", "sox -D tone16.wav -b 8 sox8.aif", SX_OUTPUT_WAV, 8, "s8"},
        {"sox AIFF-C NONE", "sox.aifc", "sox tone24.wav -t aifc sox.aifc", SX_OUTPUT_WAV, 24,
         "s24le"},
        {"ffmpeg sowt", "sowt.aifc", "ffmpeg -v error -i tone16.wav -c:a pcm_s16le sowt.aifc",
         SX_OUTPUT_WAV, 16, "s16le"},
        {"ffmpeg 32 bits", "s32.aif", "ffmpeg -v error -i tone24.wav -c:a pcm_s32be s32.aif",
         SX_OUTPUT_WAV, 32, "s32le"},
        {"ffmpeg fl32", "fl32.aifc", "ffmpeg -v error -i tone24.wav -c:a pcm_f32be fl32.aifc",
         SX_OUTPUT_WAV_FLOAT, 32, "f32le"},
        {"ffmpeg fl64", "fl64.aifc", "ffmpeg -v error -i tone24.wav -c:a pcm_f64be fl64.aifc",
         SX_OUTPUT_WAV_FLOAT, 64, "f64le"},
        {"ffmpeg fl32 into AIFF-C", "fl32in.aifc",
         "ffmpeg -v error -i tone24.wav -c:a pcm_f32be fl32in.aifc", SX_OUTPUT_AIFF_FLOAT, 32,
         "f32le"},
    };
    TempDir dir;
    sxtest::makeTone(dir.file("tone16.wav"), 44100, 2, 16, 0.5);
    sxtest::makeTone(dir.file("tone24.wav"), 44100, 2, 24, 0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mustRun("cd " + quote(dir.path()) + " && " + c.make + " 2>&1");
        const std::string input = dir.file(c.file);
        const std::string output =
            dir.file(std::string(c.file) + (c.type == SX_OUTPUT_AIFF_FLOAT ? ".aifc" : ".wav"));
        ASSERT_EQ(sxtest::convert(input, output, request(c.type, c.bits)), 0);
        EXPECT_EQ(ffmpegMd5(output, c.raw), ffmpegMd5(input, c.raw));
    }
}

// Rates that are no power of two times a short number go into the extended
// field and come back as they were, as sox and ffprobe read them.
TEST(AiffConversion, RatesSurviveTheExtendedRateField) {
    for (const uint32_t rate : {8000u, 11025u, 22050u, 37800u, 96000u, 192000u}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        const std::string tone = dir.file("tone.wav");
        sxtest::makeTone(tone, static_cast<int>(rate), 1, 16, 0.2);
        const std::string aiff = dir.file("tone.aiff");
        ASSERT_EQ(sxtest::convert(tone, aiff, request(SX_OUTPUT_AIFF, 16, rate, 1)), 0);
        EXPECT_EQ(mustRun("soxi -r " + quote(aiff)), std::to_string(rate) + "\n");
        EXPECT_EQ(sxtest::ffprobe(aiff, "stream=sample_rate"), std::to_string(rate));
        // sox's own AIFF of the rate reads back at it.
        mustRun("sox " + quote(tone) + " " + quote(dir.file("sox.aiff")));
        ASSERT_EQ(sxtest::convert(dir.file("sox.aiff"), dir.file("back.wav"),
                                  request(SX_OUTPUT_WAV, 16, rate, 1)),
                  0);
        const sxtest::WaveFile back = sxtest::readWave(dir.file("back.wav"));
        EXPECT_EQ(back.format.nSamplesPerSec, rate);
        EXPECT_EQ(back.data, sxtest::readWave(tone).data);
    }
}

TEST(AiffConversion, FloatGoesOutAsAiffCFloat) {
    TempDir dir;
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 24, 0.5);
    for (const int bits : {32, 64}) {
        SCOPED_TRACE(bits);
        const std::string codec = "pcm_f" + std::to_string(bits);
        const std::string source = dir.file("float" + std::to_string(bits) + ".wav");
        mustRun("ffmpeg -v error -i " + quote(dir.file("tone.wav")) + " -c:a " + codec + "le " +
                quote(source));
        const std::string aiff = dir.file("float" + std::to_string(bits) + ".aifc");
        ASSERT_EQ(sxtest::convert(source, aiff, request(SX_OUTPUT_AIFF_FLOAT, bits)), 0);
        EXPECT_EQ(sxtest::ffprobe(aiff, "stream=codec_name"), codec + "be");
        const std::string raw = "f" + std::to_string(bits) + "le";
        EXPECT_EQ(ffmpegMd5(aiff, raw), ffmpegMd5(source, raw));
    }
    // The tool's --float writes the format's float type.
    const std::string out = dir.file("tool.aiff");
    mustRun(quote(sxtest::cliPath()) + " convert " + quote(dir.file("float32.wav")) + " " +
            quote(out) + " --float --quiet");
    EXPECT_EQ(sxtest::ffprobe(out, "stream=codec_name"), "pcm_f32be");
    EXPECT_EQ(ffmpegMd5(out, "f32le"), ffmpegMd5(dir.file("float32.wav"), "f32le"));
}

TEST(AiffConversion, ListedWithItsSuffixesAndTypes) {
    SXFormatInfo info{};
    info.structSize = sizeof info;
    bool found = false;
    for (int32_t i = 0; SXGetFormatInfo(i, &info) == 0; ++i) {
        if (std::u16string(info.name) == u"aiff") {
            found = true;
            EXPECT_EQ(std::u16string(info.suffixes), u"aiff aif aifc");
            EXPECT_EQ(info.inputType, SX_INPUT_AIFF);
            EXPECT_EQ(info.outputType, SX_OUTPUT_AIFF);
            EXPECT_EQ(info.floatOutputType, SX_OUTPUT_AIFF_FLOAT);
            EXPECT_EQ(info.tagFields, SX_TAGS_ID3);
        }
    }
    EXPECT_TRUE(found);
    // Each suffix, in any case, is read as AIFF whatever the other formats'.
    TempDir dir;
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 0.2);
    for (const char* name : {"a.aiff", "b.AIFF", "c.aif", "d.Aifc"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(
            sxtest::convert(dir.file("tone.wav"), dir.file(name), request(SX_OUTPUT_AIFF, 16)), 0);
        SXInputInfo input{};
        input.structSize = sizeof input;
        ASSERT_EQ(SXGetInputInfo(sxtest::u16(dir.file(name)).c_str(), &input), 0);
        EXPECT_EQ(input.inputType, SX_INPUT_AIFF);
        EXPECT_EQ(input.durationMs, 200u);
    }
}

// A file that is no AIFF one, or a damaged one, fails with why and leaves no
// output; one whose samples are cut gives the whole frames it holds, as a cut
// WAV file does (a recording cut short keeps what was recorded).
TEST(AiffConversion, DamagedInputsFailAndCutSamplesGiveWhatTheyHold) {
    TempDir dir;
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 0.5);
    const std::string good = dir.file("good.aiff");
    ASSERT_EQ(sxtest::convert(dir.file("tone.wav"), good, request(SX_OUTPUT_AIFF, 16)), 0);
    const std::vector<uint8_t> bytes = sxtest::readFile(good);
    constexpr size_t kHeader = 54;  // FORM, COMM, the SSND header
    ASSERT_GT(bytes.size(), kHeader + 4000);
    mustRun("ffmpeg -v error -i " + quote(dir.file("tone.wav")) + " -c:a pcm_mulaw " +
            quote(dir.file("ulaw.aifc")));

    std::vector<uint8_t> noChannels = bytes;
    noChannels[20] = noChannels[21] = 0;
    std::vector<uint8_t> otherForm = bytes;
    std::copy_n("8SVX", 4, otherForm.begin() + 8);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t error;
    } cases[] = {
        {"cut in its header", {bytes.begin(), bytes.begin() + 30}, SX_E_BAD_INPUT},
        {"no SSND chunk", {bytes.begin(), bytes.begin() + 38}, SX_E_BAD_INPUT},
        {"no channels", noChannels, SX_E_BAD_INPUT},
        {"another IFF form", otherForm, SX_E_BAD_INPUT},
        {"a codec not read here", sxtest::readFile(dir.file("ulaw.aifc")), SX_E_UNSUPPORTED_INPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own;
        const std::string input = own.file("in.aiff");
        sxtest::writeFile(input, c.bytes);
        EXPECT_NE(sxtest::convert(input, own.file("out.wav"), request(SX_OUTPUT_WAV, 16)), 0);
        EXPECT_EQ(SXGetLastError(), c.error);
        int status = 0;
        const std::string said = sxtest::run(quote(sxtest::cliPath()) + " convert " + quote(input) +
                                                 " " + quote(own.file("tool.wav")) + " 2>&1",
                                             &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(said.find(input), std::string::npos) << said;
        EXPECT_EQ(sxtest::listDir(own.path()), std::vector<std::string>{"in.aiff"});
    }

    // 1000 frames and 3 bytes of the next.
    const std::string cut = dir.file("cut.aiff");
    sxtest::writeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + kHeader + 4003));
    ASSERT_EQ(sxtest::convert(cut, dir.file("cut.wav"), request(SX_OUTPUT_WAV, 16)), 0);
    const std::vector<uint8_t> whole = sxtest::readWave(dir.file("tone.wav")).data;
    EXPECT_EQ(sxtest::readWave(dir.file("cut.wav")).data,
              std::vector<uint8_t>(whole.begin(), whole.begin() + 4000));
}

}  // namespace
