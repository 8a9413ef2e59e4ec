// FFmpeg stays out of the process until a conversion needs a codec of it, and
// a missing FFmpeg module fails those conversions in words, not by a crash.
#include <gtest/gtest.h>

#include <fstream>

#include "conversion.h"
#include "test_support.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

// The shared objects of FFmpeg (and the module over it) this process maps.
std::string ffmpegMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::string found;
    while (std::getline(maps, line)) {
        for (const char* name :
             {"libavcodec", "libavformat", "libavutil", "libswresample", "libsxconvert_ffmpeg"}) {
            if (line.find(name) != std::string::npos && found.find(name) == std::string::npos) {
                found += std::string(name) + " ";
            }
        }
    }
    return found;
}

Request typed(uint16_t type) {
    Request r;
    r.outputType = type;
    return r;
}

TEST(FfmpegModule, WavMp3AndOggConversionsNeverMapFfmpeg) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 1.0);
    ASSERT_EQ(sxtest::convert(wav, dir.file("a.mp3"), typed(SX_OUTPUT_MP3)), 0);
    ASSERT_EQ(sxtest::convert(wav, dir.file("a.ogg"), typed(SX_OUTPUT_OGG)), 0);
    ASSERT_EQ(sxtest::convert(dir.file("a.mp3"), dir.file("b.wav"), typed(SX_OUTPUT_WAV)), 0);
    ASSERT_EQ(sxtest::convert(dir.file("a.ogg"), dir.file("c.wav"), typed(SX_OUTPUT_WAV)), 0);
    // A change of rate, channels and width goes through the codec layer's
    // PCM path.
    Request narrow = typed(SX_OUTPUT_WAV);
    narrow.rate = 22050;
    narrow.channels = 1;
    narrow.bits = 8;
    ASSERT_EQ(sxtest::convert(wav, dir.file("d.wav"), narrow), 0);
    EXPECT_EQ(ffmpegMapped(), "");

    // An ADPCM input needs a decoder: the module comes in then.
    const std::string adpcm = dir.file("adpcm.wav");
    mustRun("ffmpeg -v error -i " + quote(wav) + " -c:a adpcm_ms -y " + quote(adpcm) + " 2>&1");
    ASSERT_EQ(sxtest::convert(adpcm, dir.file("e.mp3"), typed(SX_OUTPUT_MP3)), 0);
    EXPECT_NE(ffmpegMapped().find("libsxconvert_ffmpeg"), std::string::npos);
    EXPECT_NE(ffmpegMapped().find("libavcodec"), std::string::npos);
}

TEST(FfmpegModule, WithoutTheModuleCodecConversionsFailInWords) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 1.0);
    const std::string ape = dir.file("in.ape");
    const std::string wma = dir.file("in.wma");
    const std::string adpcm = dir.file("adpcm.wav");
    mustRun(quote(sxtest::cliPath()) + " convert " + quote(wav) + " " + quote(ape) + " 2>&1");
    mustRun("ffmpeg -v error -i " + quote(wav) + " -c:a wmav2 -y " + quote(wma) + " 2>&1");
    mustRun("ffmpeg -v error -i " + quote(wav) + " -c:a adpcm_ms -y " + quote(adpcm) + " 2>&1");

    // The library and the MP3 encoder, without the FFmpeg module beside them.
    const std::string lib = dir.file("lib");
    mustRun("mkdir " + quote(lib) + " && cp -L " + quote(sxtest::libDir() + "/libsxconvert.so.0") +
            " " + quote(sxtest::libDir() + "/lame_enc.so") + " " + quote(lib));
    const auto tool = [&](const std::string& in, const std::string& out, int* status) {
        return sxtest::run("LD_LIBRARY_PATH=" + quote(lib) + " " + quote(sxtest::cliPath()) +
                               " convert " + quote(in) + " " + quote(out) + " 2>&1",
                           status);
    };
    int status = -1;
    tool(wav, dir.file("ok.mp3"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sxtest::exists(dir.file("ok.mp3")));

    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {wma, "wma.wav"}, {wav, "out.wma"}, {wav, "out.ape"}, {adpcm, "adpcm.mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " to " + c.out);
        const std::string said = tool(c.in, dir.file(c.out), &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(status, -1);
        EXPECT_LT(status, 128) << "ended by a signal";
        EXPECT_FALSE(sxtest::exists(dir.file(c.out)));
        EXPECT_NE(said.find("sxconvert: "), std::string::npos) << said;
    }
    // The Windows Media and APE writers name the missing codec.
    for (const Case& c : {cases[0], cases[1], cases[2]}) {
        const std::string said = tool(c.in, dir.file(c.out), &status);
        EXPECT_NE(said.find("codec is not installed"), std::string::npos) << said;
    }
    // An APE input fails too, for the missing module, not as a damaged file.
    const std::string said = tool(ape, dir.file("ape.wav"), &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(said.find("The FFmpeg module, which reads this file, could not be loaded"),
              std::string::npos)
        << said;
    EXPECT_FALSE(sxtest::exists(dir.file("ape.wav")));
    const std::string decoded =
        sxtest::run("LD_LIBRARY_PATH=" + quote(lib) + " " + quote(sxtest::cliPath()) +
                        " ape-decode " + quote(ape) + " " + quote(dir.file("d.wav")) + " 2>&1",
                    &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(decoded.find("The FFmpeg module, which reads this file, could not be loaded"),
              std::string::npos)
        << decoded;
}

}  // namespace
