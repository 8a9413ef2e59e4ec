// Windows Media Audio output through SXConvertFile, checked with ffprobe,
// GStreamer and mutagen: every input type at the usual bit rates, rates and
// channel counts; the sound against ffmpeg's own wmav2 round trip; a title
// written in place afterwards; the failures.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "conversion.h"
#include "media_probe.h"
#include "test_support.h"
#include "wave_file.h"
#include "wma_checks.h"
#include "wma_fixture.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

// The tag script's expected output below spells this length out as 1.5, so the two must change
// together.
constexpr double kSeconds = 1.5;

// One way of making an input. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct Input {
    const char* name;
    const char* file;
    // The shell command making it from src.wav in the current folder.
    const char* make;
};

// The suite picks entries by index, so its range at the end must match the number of rows here.
// SXCONVERT at the start of a command stands for the path of the command-line tool, which the test
// puts in.
const Input kInputs[] = {
    {"WAV", "in.wav", "cp src.wav in.wav"},
    {"MP3", "in.mp3", "lame --quiet -b 256 src.wav in.mp3"},
    {"Ogg", "in.ogg", "oggenc -Q -q 8 -o in.ogg src.wav"},
    {"APE", "in.ape", "SXCONVERT ape-encode src.wav in.ape --level 2000"},
    {"WMA", "in.wma", "ffmpeg -v error -i src.wav -c:a wmav2 -b:a 320k in.wma"},
};

struct Setting {
    uint32_t kbps;
    uint16_t channels;
    uint32_t rate;
};

// The bit rate goes into avgBytesPerSec in kbit/s, despite that field's name: 128 asks for 128000
// bits a second.
Request wmaRequest(const Setting& s) {
    Request r;
    r.outputType = SX_OUTPUT_WMA;
    r.channels = s.channels;
    r.rate = s.rate;
    r.avgBytesPerSec = s.kbps;
    return r;
}

// Samples of one coded frame at a rate.
uint32_t frameLength(uint32_t rate) {
    // At 44100 Hz a frame of 2048 samples lasts about 0.046 s. The tests use that length as their
    // tolerance for durations.
    return rate <= 16000 ? 512 : rate <= 22050 ? 1024 : 2048;
}

// The parameter is an index into kInputs followed by the output setting.
class WmaOutput : public testing::TestWithParam<std::tuple<int, Setting>> {};

// Makes the input, converts it and then holds the output against several independent readers:
// ffprobe and ffmpeg, GStreamer and mutagen. The title is written last, because the checks before
// it expect a file without tags.
TEST_P(WmaOutput, DecodesLikeTheSourceAndTakesATitleInPlace) {
    const Input& in = kInputs[std::get<0>(GetParam())];
    const Setting s = std::get<1>(GetParam());
    TempDir dir;
    // The sweep already has the output's rate and channel count, so no resampling or mixing takes
    // part in the measured noise.
    sxtest::makeSweep(dir.file("src.wav"), static_cast<int>(s.rate), s.channels, kSeconds);
    std::string command = in.make;
    const std::string tool = "SXCONVERT";
    // Replaces the placeholder at the start of the command. The command runs after a cd into the
    // temporary folder, so the tool's path must be valid from there too.
    if (command.compare(0, tool.size(), tool) == 0) {
        command = quote(sxtest::cliPath()) + command.substr(tool.size());
    }
    mustRun("cd " + quote(dir.path()) + " && " + command + " 2>&1");
    const std::string out = dir.file("out.wma");
    ASSERT_EQ(sxtest::convert(dir.file(in.file), out, wmaRequest(s)), 0);

    // The input as ffmpeg decodes it is the source the output is held to.
    const std::string decodedInput = dir.file("input.wav");
    // Measuring against the decoded input, not src.wav, keeps the loss of an MP3, Ogg or WMA input
    // from being counted against the output.
    mustRun("ffmpeg -v error -y -i " + quote(dir.file(in.file)) + " -c:a pcm_s16le " +
            quote(decodedInput) + " 2>&1");
    const std::vector<int16_t> source = sxtest::samples16(sxtest::readWave(decodedInput).data);
    const double frame = static_cast<double>(frameLength(s.rate)) / s.rate;

    EXPECT_EQ(sxtest::ffprobe(out, "stream=codec_name,sample_rate,channels,bit_rate"),
              "wmav2\n" + std::to_string(s.rate) + "\n" + std::to_string(s.channels) + "\n" +
                  std::to_string(s.kbps * 1000));
    // With stderr sent to the captured output, an empty string means that ffmpeg decoded the whole
    // file without a complaint.
    EXPECT_EQ(mustRun("ffmpeg -v error -i " + quote(out) + " -f null - 2>&1"), "");
    EXPECT_NEAR(std::stod(sxtest::probedDuration(out)), kSeconds, frame);
    const std::vector<int16_t> gst = sxtest::gstSamples16(out, dir.file("gst.raw"));
    EXPECT_NEAR(static_cast<double>(gst.size()) / s.channels / s.rate, kSeconds, frame);

    // ffmpeg codes the same decoded input at the same bit rate, which gives each setting its own
    // yardstick in place of a fixed noise limit.
    const double reference =
        sxtest::ffmpegRoundTripSnr(dir, decodedInput, static_cast<int>(s.kbps), s.channels);
    const double byFfmpeg = sxtest::alignedSnr(
        source, sxtest::ffmpegSamples16(out, dir.file("ff.raw")), s.channels, 6144);
    const double byGst = sxtest::alignedSnr(source, gst, s.channels, 6144);
    std::printf(
        "%s %u kbit/s %u Hz %u ch: aligned SNR ffmpeg's own %.2f, ours %.2f (ffmpeg), "
        "%.2f (GStreamer)\n",
        in.name, s.kbps, s.rate, s.channels, reference, byFfmpeg, byGst);
    // A WMA input coded again with the same frames comes out nearly as it
    // went in, far above what the edges of the decodings agree to.
    const double wanted = std::min(reference - 1.0, 40.0);
    // The output may be up to 1 dB worse than ffmpeg's, and 40 dB is enough in any case: a
    // reference of 25 dB asks for more than 24, one of 60 dB for more than 40.
    EXPECT_GT(byFfmpeg, wanted);
    EXPECT_GT(byGst, wanted);

    // The script runs twice: before the title is written it must print None for it, afterwards the
    // new value.
    const std::string script =
        "from mutagen.asf import ASF\n"
        "f = ASF(" +
        quote(out) +
        ")\n"
        "print(f.info.sample_rate, f.info.channels, f.info.bitrate, "
        "'%.1f' % f.info.length, f.tags.get('Title'))\n";
    EXPECT_EQ(sxtest::runPython(script), std::to_string(s.rate) + " " + std::to_string(s.channels) +
                                             " " + std::to_string(s.kbps * 1000) + " 1.5 None\n");

    // A title goes into the header's room: the size and the audio stay.
    const uint64_t size = sxtest::fileSize(out);
    // Taken before the title is written and used again afterwards. If the header grew, the bytes
    // from this offset on would no longer match.
    const uint64_t headerSize = sxtest::asfLayout(out).headerSize;
    const std::vector<uint8_t> data = sxtest::tailFrom(out, headerSize);
    const std::u16string wide = sxtest::u16(out);
    // The names and values are lists with a null after the entry and another to close the list.
    // The nulls are pushed one by one because a string built from a literal stops at its first
    // null.
    std::u16string names = u"Title";
    names.push_back(0);
    names.push_back(0);
    std::u16string values = u"Sweep";
    values.push_back(0);
    values.push_back(0);
    // The braces zero every field that is not set below. The record holds bare pointers into wide,
    // names and values, so these must live until the call returns.
    WmTagRecord record{};
    record.operation = 1;
    record.path = wide.c_str();
    record.attributeCount = 1;
    record.names = names.data();
    record.values = values.data();
    record.trackNumber = -1;
    ASSERT_EQ(ReadWriteTags(&record), 0);
    EXPECT_EQ(sxtest::fileSize(out), size);
    EXPECT_EQ(sxtest::tailFrom(out, headerSize), data);
    EXPECT_NE(sxtest::runPython(script).find("[ASFUnicodeAttribute('Sweep')]"), std::string::npos);
    EXPECT_EQ(mustRun("ffprobe -v error -show_entries format_tags=title -of csv=p=0 " + quote(out)),
              "Sweep\n");
    EXPECT_NEAR(std::stod(sxtest::probedDuration(out)), kSeconds, frame);
}

// Five inputs times twelve settings give 60 tests. The settings are every combination of three bit
// rates, two rates and one or two channels. Range excludes its end, so 0 to 5 yields the indexes 0
// to 4.
INSTANTIATE_TEST_SUITE_P(
    Inputs, WmaOutput,
    testing::Combine(testing::Range(0, 5),
                     testing::Values(Setting{64, 2, 44100}, Setting{128, 2, 44100},
                                     Setting{192, 2, 44100}, Setting{64, 1, 44100},
                                     Setting{128, 1, 48000}, Setting{192, 1, 48000},
                                     Setting{64, 2, 48000}, Setting{128, 2, 48000},
                                     Setting{192, 1, 44100}, Setting{128, 1, 44100},
                                     Setting{64, 1, 48000}, Setting{192, 2, 48000})),
    [](const testing::TestParamInfo<WmaOutput::ParamType>& param) {
        // Builds names such as MP3_128k_44100_2ch. GoogleTest accepts letters, digits and
        // underscores here and needs each name to be unique.
        const Setting s = std::get<1>(param.param);
        return std::string(kInputs[std::get<0>(param.param)].name) + "_" + std::to_string(s.kbps) +
               "k_" + std::to_string(s.rate) + "_" + std::to_string(s.channels) + "ch";
    });

// WAV to WMA to WAV through the library keeps every sample in its place: the
// reader drops the transform's lead-in and ends at the header's duration.
TEST(WmaOutputRoundTrip, KeepsTheSampleCount) {
    TempDir dir;
    // The lengths are 66150 frames, which end inside a codec frame, 44101, an odd count, and
    // 40960, exactly 20 frames of 2048. Padding left at the end or a frame lost there would change
    // the count in at least one of them.
    for (const double seconds : {1.5, 1.0 + 1.0 / 44100, 2048.0 * 20 / 44100}) {
        SCOPED_TRACE(seconds);
        const std::string wav = dir.file("src.wav");
        sxtest::makeSweep(wav, 44100, 2, seconds);
        const std::vector<int16_t> source = sxtest::samples16(sxtest::readWave(wav).data);
        ASSERT_EQ(sxtest::convert(wav, dir.file("mid.wma"), wmaRequest({192, 2, 44100})), 0);
        ASSERT_EQ(sxtest::convert(dir.file("mid.wma"), dir.file("back.wav"), Request{}), 0);
        const std::vector<int16_t> back =
            sxtest::samples16(sxtest::readWave(dir.file("back.wav")).data);
        EXPECT_EQ(back.size(), source.size());
        // Starts at -1 so that the check for 0 below fails unless alignedSnr stores the shift it
        // found.
        int shift = -1;
        const double snr = sxtest::alignedSnr(source, back, 2, 6144, &shift);
        const double reference = sxtest::ffmpegRoundTripSnr(dir, wav, 192, 2);
        std::printf("round trip of %zu samples: aligned SNR %.2f dB, ffmpeg's own %.2f dB\n",
                    source.size() / 2, snr, reference);
        EXPECT_GT(snr, reference - 1.0);
        EXPECT_EQ(shift, 0);
    }
}

// Counts the messages a conversion shows.
struct Messages {
    // A static function because the library takes a plain function pointer; the object to count in
    // comes back through context, which must be the Messages pointer given at registration.
    static void count(const SXCHAR*, const SXCHAR*, void* context) {
        ++static_cast<Messages*>(context)->shown;
    }
    int shown = 0;
};

TEST(WmaOutputFailures, NoMatchingFormatLeavesAnOldOutputAlone) {
    TempDir dir;
    sxtest::makeTone(dir.file("in.wav"), 44100, 2, 16, 0.5);
    const std::string out = dir.file("out.wma");
    sxtest::writeFile(out, std::string("old output"));
    Messages messages;
    // The handler keeps a pointer to a local object, so it has to be removed before the test ends.
    SXSetMessageHandler(&Messages::count, &messages);
    // One setting has a bit rate that is too low, the other a sample rate that is too high, for
    // any format to match.
    for (const Setting s : {Setting{7, 2, 44100}, Setting{128, 2, 96000}}) {
        EXPECT_EQ(sxtest::convert(dir.file("in.wav"), out, wmaRequest(s)), -1) << s.kbps;
        // The code has its top bit set and would be negative as a signed number; the cast compares
        // the bit patterns.
        EXPECT_EQ(static_cast<uint32_t>(SXGetLastError()), 0xC00D0BC2u);
    }
    SXSetMessageHandler(nullptr, nullptr);
    EXPECT_EQ(messages.shown, 0);
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "out.wma"}));
    EXPECT_EQ(sxtest::readFile(out),
              std::vector<uint8_t>({'o', 'l', 'd', ' ', 'o', 'u', 't', 'p', 'u', 't'}));
}

// A file-size limit fails the conversion while the data is written and when
// the file is finished; nothing is left either way.
TEST(WmaOutputFailures, AFullDiskLeavesNoFile) {
    TempDir dir;
    sxtest::makeTone(dir.file("in.wav"), 44100, 2, 16, 12.0);
    const Setting s{128, 2, 44100};
    // An unlimited conversion comes first, to learn the finished size from which both limits are
    // derived.
    ASSERT_EQ(sxtest::convert(dir.file("in.wav"), dir.file("whole.wma"), wmaRequest(s)), 0);
    const uint64_t size = sxtest::fileSize(dir.file("whole.wma"));
    for (const uint64_t limit : {size / 2, size - 1}) {
        // The limit must not stop the source from being read: it is only
        // for the files written.
        const int status = sxtest::withFileLimit(limit, [&] {
            // Turns the expected failure into 0, so that a conversion which succeeds in spite of
            // the limit gives 1 and fails the check below.
            return sxtest::convert(dir.file("in.wav"), dir.file("out.wma"), wmaRequest(s)) == -1
                       ? 0
                       : 1;
        });
        EXPECT_EQ(status, 0) << limit;
        EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "whole.wma"}))
            << limit;
    }
}

TEST(WmaOutputCommand, ConvertsAtTheGivenBitRate) {
    TempDir dir;
    sxtest::makeTone(dir.file("x.wav"), 44100, 2, 16, 1.0);
    mustRun(quote(sxtest::cliPath()) + " convert " + quote(dir.file("x.wav")) + " " +
            quote(dir.file("x.wma")) + " --bitrate 128 2>&1");
    EXPECT_EQ(sxtest::ffprobe(dir.file("x.wma"), "stream=codec_name,bit_rate"), "wmav2\n128000");
    // The tolerance is much tighter than a frame: 1 second rounded up to 22 whole frames would be
    // 45056 samples, or 1.022 s, and would fail.
    EXPECT_NEAR(std::stod(sxtest::probedDuration(dir.file("x.wma"))), 1.0, 0.001);
}

}  // namespace
