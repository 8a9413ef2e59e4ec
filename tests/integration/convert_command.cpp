// sxconvert convert: options, usage errors and failures, run as a process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support.h"
#include "wma_fixture.h"

namespace {

using sxtest::quote;

struct Outcome {
    int status;
    std::string text;  // standard output and error
};

Outcome convert(const std::string& args) {
    Outcome o;
    o.text =
        sxtest::run(quote(sxtest::cliPath()) + " convert " + args + " 2>&1 </dev/null", &o.status);
    return o;
}

TEST(ConvertCommand, HelpListsEveryOption) {
    const Outcome o = convert("--help");
    EXPECT_EQ(o.status, 0);
    for (const char* option :
         {"--type",          "--rate",          "--channels",       "--bits",
          "--bitrate",       "--min-bitrate",   "--max-bitrate",    "--quality",
          "--vbr",           "--vbr-min",       "--vbr-max",        "--vbr-quality",
          "--mp3-mode",      "--level",         "--trailing-bytes", "--discard-cancelled",
          "--recycle-input", "--fast-resample", "Ctrl-C",           "Exit status"}) {
        EXPECT_NE(o.text.find(option), std::string::npos) << option;
    }
    const Outcome top = {0, sxtest::run(quote(sxtest::cliPath()) + " --help")};
    EXPECT_NE(top.text.find("convert IN OUT"), std::string::npos);
}

TEST(ConvertCommand, UsageErrorsChangeNothing) {
    sxtest::TempDir dir;
    const std::string in = dir.file("in.wav");
    sxtest::makeTone(in, 8000, 1, 16, 0.2);
    sxtest::writeFile(dir.file("in.flac"), std::string("flac"));
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"", "needs IN and OUT"},
        {quote(in), "needs IN and OUT"},
        {quote(in) + " " + quote(dir.file("out.xyz")), "give --type"},
        {quote(in) + " " + quote(dir.file("out")) + " --type flac", "unknown output type"},
        {quote(dir.file("in.flac")) + " " + quote(dir.file("out.wav")), "unknown input type"},
        {quote(in) + " " + quote(dir.file("o.ape")) + " --level 2500", "--level"},
        {quote(in) + " " + quote(dir.file("o.ape")) + " --level 6000", "--level"},
        {quote(in) + " " + quote(dir.file("o.mp3")) + " --mp3-mode quad", "--mp3-mode"},
        {quote(in) + " " + quote(dir.file("o.ogg")) + " --quality x", "needs a number"},
        {quote(in) + " " + quote(dir.file("o.ogg")) + " --rate", "needs a value"},
        {quote(in) + " " + quote(dir.file("o.ogg")) + " --colour", "unknown option --colour"},
        {quote(in) + " " + quote(dir.file("o.wav")) + " --bits 12", "--bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = convert(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
    }
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.flac", "in.wav"}));
}

TEST(ConvertCommand, FailureKeepsTheOldOutput) {
    sxtest::TempDir dir;
    sxtest::writeFile(dir.file("bad.wav"), std::string("this is not a RIFF file at all"));
    sxtest::writeFile(dir.file("out.wav"), std::string("old"));
    const Outcome o = convert(quote(dir.file("bad.wav")) + " " + quote(dir.file("out.wav")));
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.text.find("failed"), std::string::npos) << o.text;
    EXPECT_EQ(sxtest::readFile(dir.file("out.wav")), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"bad.wav", "out.wav"}));

    const Outcome missing = convert(quote(dir.file("none.wav")) + " " + quote(dir.file("out.wav")));
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.text.find("cannot read"), std::string::npos) << missing.text;

    const Outcome noFolder =
        convert(quote(dir.file("bad.wav")) + " " + quote(dir.file("none/out.wav")));
    EXPECT_EQ(noFolder.status, 3);
    EXPECT_NE(noFolder.text.find("cannot write into"), std::string::npos) << noFolder.text;
}

// True when the library converts WAV into Ogg Vorbis (the stages are there).
bool canConvert(const sxtest::TempDir& dir) {
    const std::string in = dir.file("probe.wav");
    sxtest::makeTone(in, 8000, 1, 16, 0.1);
    const Outcome o = convert(quote(in) + " " + quote(dir.file("probe.ogg")));
    std::remove(dir.file("probe.ogg").c_str());
    std::remove(in.c_str());
    return o.status == 0;
}

TEST(ConvertCommand, ConvertsWithTheOutputTypeOfTheName) {
    sxtest::TempDir dir;
    if (!canConvert(dir)) {
        GTEST_SKIP() << "no chain from WAV to Ogg Vorbis is registered";
    }
    const std::string in = dir.file("tone.wav");
    sxtest::makeTone(in, 22050, 1, 16, 1.5);
    const Outcome o = convert(quote(in) + " " + quote(dir.file("tone.ogg")) + " --quality 2");
    ASSERT_EQ(o.status, 0) << o.text;
    // The input's rate and channel count by default, checked by another reader.
    const std::string info = sxtest::mustRun(
        "ffprobe -v error -show_entries stream=sample_rate,channels,codec_name:format=duration "
        "-of default=nw=1 " +
        quote(dir.file("tone.ogg")));
    EXPECT_NE(info.find("codec_name=vorbis"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=22050"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=1"), std::string::npos) << info;
    const size_t at = info.find("duration=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::atof(info.c_str() + at + 9), 1.5, 0.05);
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"tone.ogg", "tone.wav"}));
}

// Ctrl-C while converting `in` into long.ogg beside it: exit status 1 and the
// partial output in place, or the old output kept with --discard-cancelled.
void expectInterruptCancels(const sxtest::TempDir& dir, const std::string& in) {
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discard" : "keep");
        const std::string out = dir.file("long.ogg");
        sxtest::writeFile(out, std::string("old"));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string cli = sxtest::cliPath();
            if (discard) {
                execl(cli.c_str(), cli.c_str(), "convert", in.c_str(), out.c_str(),
                      "--discard-cancelled", static_cast<char*>(nullptr));
            } else {
                execl(cli.c_str(), cli.c_str(), "convert", in.c_str(), out.c_str(),
                      static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        // The temporary output appears once the conversion runs, after the
        // tool has set up its handling of the interrupt.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!sxtest::exists(dir.file("__temp__.wav")) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_FALSE(sxtest::exists(dir.file("__temp__.wav")));
        if (discard) {
            EXPECT_EQ(sxtest::readFile(out), std::vector<uint8_t>({'o', 'l', 'd'}));
        } else {
            // A complete stream of the audio up to the stop.
            const std::string info = sxtest::mustRun(
                "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                quote(out));
            EXPECT_LT(std::atof(info.c_str()), 59.0);
        }
    }
}

TEST(ConvertCommand, InterruptCancels) {
    sxtest::TempDir dir;
    if (!canConvert(dir)) {
        GTEST_SKIP() << "no chain from WAV to Ogg Vorbis is registered";
    }
    const std::string in = dir.file("long.wav");
    sxtest::makeTone(in, 44100, 2, 16, 60);
    expectInterruptCancels(dir, in);
}

// The same with a Windows Media input, whose reader decodes on a thread of
// its own.
TEST(ConvertCommand, InterruptCancelsAWindowsMediaInput) {
    sxtest::TempDir dir;
    if (!canConvert(dir)) {
        GTEST_SKIP() << "no chain from WAV to Ogg Vorbis is registered";
    }
    expectInterruptCancels(dir, sxtest::makeWma(dir.file("long.wma"), 60));
}

}  // namespace
