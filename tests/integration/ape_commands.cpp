// sxconvert ape-encode and ape-decode against sox's WAV files and ffmpeg.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace {

using sxtest::quote;
using sxtest::TempDir;

std::string cli() {
    return quote(sxtest::cliPath());
}

// One WAV layout and the matching raw name; 8 bits is "u8" because WAV stores such samples
// unsigned.
struct Format {
    int rate;
    int channels;
    int bits;
    const char* raw;  // ffmpeg's raw format
};

// Checks the encoder with ffmpeg before using the tool's own decoder, as an error that both halves
// share would cancel out in a plain round trip.
TEST(ApeCommands, EncodeAndDecodeRoundTrip) {
    const Format formats[] = {{44100, 2, 16, "s16le"}, {96000, 1, 24, "s24le"}, {8000, 2, 8, "u8"}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.bits);
        TempDir dir;
        const std::string wav = dir.file("in.wav");
        sxtest::makeTone(wav, f.rate, f.channels, f.bits, 0.5);
        const std::string ape = dir.file("out.ape");
        sxtest::mustRun(cli() + " ape-encode " + quote(wav) + " " + quote(ape) +
                        " --level 3000 2>&1");
        // With -xerror and the explode flag a CRC mismatch ends ffmpeg with an error instead of a
        // warning. Its messages go into the same stream as the samples, so a message alone breaks
        // the comparison too.
        EXPECT_EQ(sxtest::mustRun("ffmpeg -nostdin -v error -xerror -err_detect crccheck+explode "
                                  "-i " +
                                  quote(ape) + " -f " + f.raw + " - 2>&1"),
                  sxtest::soxSamples(wav));
        const std::string back = dir.file("back.wav");
        sxtest::mustRun(cli() + " ape-decode " + quote(ape) + " " + quote(back) + " 2>&1");
        EXPECT_EQ(sxtest::soxSamples(back), sxtest::soxSamples(wav));
        const std::string info = sxtest::mustRun("soxi " + quote(back));
        // Raw samples say nothing of rate or channels, so those are read from the header; the
        // padding has to match soxi's text exactly.
        EXPECT_NE(info.find("Channels       : " + std::to_string(f.channels)), std::string::npos)
            << info;
        EXPECT_NE(info.find("Sample Rate    : " + std::to_string(f.rate)), std::string::npos);
        // An exact listing, so a leftover temporary file fails the test as well.
        EXPECT_EQ(sxtest::listDir(dir.path()),
                  (std::vector<std::string>{"back.wav", "in.wav", "out.ape"}));
    }
}

TEST(ApeCommands, FailuresLeaveTheOutputAsItWas) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 0.2);
    const std::string out = dir.file("out");
    // The commands below name this existing file as their output, and its seven bytes are compared
    // after each one.
    sxtest::writeFile(out, std::string("keep me"));
    struct Case {
        std::string command;
        std::string says;
    };
    // Covers a level between two valid ones, missing inputs, an output that is its own input, and
    // a WAV file given to the decoder.
    const Case cases[] = {
        {"ape-encode " + quote(wav) + " " + quote(out) + " --level 1500",
         out + ": the level must be 1000, 2000, 3000, 4000 or 5000"},
        {"ape-encode " + quote(dir.file("missing.wav")) + " " + quote(out),
         "cannot read " + dir.file("missing.wav") + ": No such file or directory"},
        {"ape-encode " + quote(out) + " " + quote(out),
         "cannot convert " + out + " into itself: " + out + " is the same file"},
        {"ape-decode " + quote(wav) + " " + quote(out), wav + ": not an APE file, or damaged"},
        {"ape-decode " + quote(dir.file("missing.ape")) + " " + quote(out),
         "cannot read " + dir.file("missing.ape") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        int status = 0;
        // Uses run(), which hands back the exit status, because failure is the expected result
        // here.
        const std::string text = sxtest::run(cli() + " " + c.command + " 2>&1", &status);
        EXPECT_EQ(status, 3) << text;
        EXPECT_NE(text.find("sxconvert: " + c.says), std::string::npos) << text;
        EXPECT_EQ(sxtest::readFile(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
        EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "out"}));
    }
}

// A stop signal, one or several, ends ape-encode and ape-decode with exit
// status 1, without the partial file and without an output.
TEST(ApeCommands, SignalsCancelAndRemoveThePartialFile) {
    TempDir dir;
    const std::string wav = dir.file("long.wav");
    // Two minutes of sound keep the job busy long enough for a signal to reach it midway.
    sxtest::makeTone(wav, 44100, 2, 16, 120);
    const std::string ape = dir.file("long.ape");
    sxtest::mustRun(cli() + " ape-encode " + quote(wav) + " " + quote(ape) + " 2>&1");
    // The last sequence sends a second, different signal to a command already told to stop; the
    // status must still be 1.
    const std::vector<std::vector<int>> sequences = {{SIGINT}, {SIGTERM}, {SIGINT, SIGTERM}};
    for (const std::vector<int>& signals : sequences) {
        SCOPED_TRACE(testing::PrintToString(signals));
        for (const auto& [command, from, to] :
             {std::tuple<std::string, std::string, std::string>{"ape-encode", wav, "out.ape"},
              {"ape-decode", ape, "out.wav"}}) {
            SCOPED_TRACE(command);
            // Both commands are given the same __temp__.wav path here, even where the output is an
            // .ape file.
            const int child =
                sxtest::startCliAndStopAt({command, from, dir.file(to)}, dir.file("__temp__.wav"));
            // Stops the test if no child started, as there would be nothing to signal or wait for.
            ASSERT_GT(child, 0);
            EXPECT_EQ(sxtest::signalAndWait(child, signals), 1);
            // Just the two inputs may remain. The folder is shared by all rounds, so each starts
            // without leftovers of the one before.
            EXPECT_EQ(sxtest::listDir(dir.path()),
                      (std::vector<std::string>{"long.ape", "long.wav"}));
        }
    }
}

}  // namespace
