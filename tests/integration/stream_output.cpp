// SXConvertFile into a pipe (a FIFO here): the output is written as it is
// encoded, with no temporary file beside it, and only the types written in
// order go there; and the float WAV output type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "conversion.h"
#include "media_probe.h"
#include "test_support.h"

namespace {

using sxtest::quote;

struct StreamCase {
    uint16_t type;
    uint32_t avgBytesPerSec;
    const char* codec;  // ffprobe's name of what the reader got; "": refused
};

TEST(StreamOutput, APipeGetsTheTypesWrittenInOrder) {
    sxtest::TempDir dir;
    const std::string wav = dir.file("tone.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 1.0);
    const StreamCase cases[] = {
        {SX_OUTPUT_WAV, 0, "pcm_s16le"}, {SX_OUTPUT_MP3, 0, "mp3"}, {SX_OUTPUT_OGG, 4, "vorbis"},
        {SX_OUTPUT_APE, 2000, ""},       {SX_OUTPUT_WMA, 128, ""},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string fifo = dir.file("fifo");
        const std::string got = dir.file("got");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The reader holds the FIFO open, so the library's open does not wait.
        std::thread reader([&] { sxtest::run("cat " + quote(fifo) + " >" + quote(got)); });
        sxtest::Request request;
        request.outputType = c.type;
        request.avgBytesPerSec = c.avgBytesPerSec;
        request.bitrate = c.type == SX_OUTPUT_MP3 ? 128 : 0;
        int32_t result = -2;
        {
            // Opened for writing here too, so that the reader ends whatever
            // the library does.
            FILE* keep = std::fopen(fifo.c_str(), "w");
            result = sxtest::convert(wav, fifo, request);
            std::fclose(keep);
        }
        reader.join();
        if (*c.codec != '\0') {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(sxtest::ffprobe(got, "stream=codec_name"), c.codec);
            EXPECT_NEAR(std::atof(sxtest::ffprobe(got, "format=duration").c_str()), 1.0, 0.07);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(SXGetLastError(), SX_E_UNSUPPORTED_OUTPUT);
            EXPECT_EQ(sxtest::fileSize(got), 0u);
        }
        // No temporary file beside the FIFO, and the FIFO is still one.
        struct stat st {};
        ASSERT_EQ(stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        unlink(fifo.c_str());
        EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"got", "tone.wav"}));
        unlink(got.c_str());
    }
}

TEST(StreamOutput, FloatWavHoldsTheSamplesAsFloat) {
    sxtest::TempDir dir;
    const std::string wav = dir.file("tone.wav");
    sxtest::makeTone(wav, 44100, 2, 24, 0.5);
    sxtest::Request request;
    request.outputType = SX_OUTPUT_WAV_FLOAT;
    request.bits = 32;
    ASSERT_EQ(sxtest::convert(wav, dir.file("float.wav"), request), 0);
    EXPECT_EQ(sxtest::ffprobe(dir.file("float.wav"), "stream=codec_name"), "pcm_f32le");
    // Within a float's precision of the 24-bit source, sample by sample.
    const std::string compare = "sox -m -v 1 " + quote(wav) + " -v -1 " +
                                quote(dir.file("float.wav")) +
                                " -n stat 2>&1 | grep 'Maximum amplitude'";
    const std::string line = sxtest::mustRun(compare);
    EXPECT_LT(std::atof(line.substr(line.find(':') + 1).c_str()), 1e-6) << line;
}

}  // namespace
