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

// Runs sxconvert convert and waits for it to end. args goes into the shell line as it is, so
// callers quote their paths. Standard input is /dev/null, so a question from the tool reads end of
// file instead of blocking the test.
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
         {"--type",         "--rate",          "--channels",      "--bits",  "--bitrate",
          "--min-bitrate",  "--max-bitrate",   "--quality",       "--vbr",   "--vbr-min",
          "--vbr-max",      "--vbr-quality",   "--mp3-mode",      "--level", "--trailing-bytes",
          "--keep-partial", "--recycle-input", "--fast-resample", "Ctrl-C",  "Exit status"}) {
        EXPECT_NE(o.text.find(option), std::string::npos) << option;
    }
    // Only the text counts here; the 0 merely fills the status field and is not the exit status of
    // the command.
    const Outcome top = {0, sxtest::run(quote(sxtest::cliPath()) + " --help")};
    EXPECT_NE(top.text.find("convert IN OUT"), std::string::npos);
}

TEST(ConvertCommand, UsageErrorsChangeNothing) {
    sxtest::TempDir dir;
    const std::string in = dir.file("in.wav");
    sxtest::makeTone(in, 8000, 1, 16, 0.2);
    // The file exists, so its row fails for the unsupported type and not because there is nothing
    // to read.
    sxtest::writeFile(dir.file("in.wv"), std::string("wvpk"));
    struct Case {
        std::string args;
        std::string says;
    };
    // Each row is refused with status 2, whether the fault lies in the number of names, the type,
    // an option's value or the option itself. says is the part of the message that points to the
    // cause.
    const Case cases[] = {
        {"", "needs IN and OUT"},
        {quote(in), "needs IN and OUT"},
        {quote(in) + " " + quote(dir.file("out.xyz")), "give --type"},
        {quote(in) + " " + quote(dir.file("out")) + " --type wv", "unknown output type"},
        {quote(dir.file("in.wv")) + " " + quote(dir.file("out.wav")),
         "in.wv: unsupported input format"},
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
    // Neither an output nor a temporary file may appear, whichever row ran.
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "in.wv"}));
}

TEST(ConvertCommand, FailureKeepsTheOldOutput) {
    sxtest::TempDir dir;
    sxtest::writeFile(dir.file("bad.wav"), std::string("this is not a RIFF file at all"));
    sxtest::writeFile(dir.file("out.wav"), std::string("old"));
    const Outcome o =
        convert(quote(dir.file("bad.wav")) + " " + quote(dir.file("out.wav")) + " -y");
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.text.find("bad.wav: the input file is damaged or not of its type"),
              std::string::npos)
        << o.text;
    // The old bytes must survive although -y was given: a conversion that fails must not have
    // replaced or emptied the output first.
    EXPECT_EQ(sxtest::readFile(dir.file("out.wav")), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"bad.wav", "out.wav"}));

    const Outcome missing = convert(quote(dir.file("none.wav")) + " " + quote(dir.file("out.wav")));
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.text.find("cannot read"), std::string::npos) << missing.text;

    // Both the input and the output folder are bad here. The message must be about the folder, so
    // the folder has to be checked before the input's damage is reported.
    const Outcome noFolder =
        convert(quote(dir.file("bad.wav")) + " " + quote(dir.file("none/out.wav")));
    EXPECT_EQ(noFolder.status, 3);
    EXPECT_NE(noFolder.text.find("cannot write into"), std::string::npos) << noFolder.text;
}

// True when the library converts WAV into Ogg Vorbis (the stages are there).
bool canConvert(const sxtest::TempDir& dir) {
    // Tries a real conversion of a 0.1 second tone and takes exit status 0 as yes; any failure
    // makes the calling test skip.
    const std::string in = dir.file("probe.wav");
    sxtest::makeTone(in, 8000, 1, 16, 0.1);
    const Outcome o = convert(quote(in) + " " + quote(dir.file("probe.ogg")));
    // Both probe files have to go, as the callers compare the whole folder listing with an exact
    // list. Where the conversion failed there may be no probe.ogg, and std::remove then just
    // returns an error.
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
    // The rate and channel count are not passed as options below, so finding 22050 and 1 in the
    // output shows that they came from the input.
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
    // Stops the test if the field is absent: npos + 9 would wrap around to 8, and atof would read
    // unrelated text.
    ASSERT_NE(at, std::string::npos);
    // "duration=" is nine characters long, so the number starts at at + 9.
    EXPECT_NEAR(std::atof(info.c_str() + at + 9), 1.5, 0.05);
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"tone.ogg", "tone.wav"}));
}

// Every stop signal, alone or one after another (a second Ctrl-C, SIGTERM
// after SIGINT), cancels the conversion: exit status 1, no temporary file, and
// the old output kept byte for byte, or with --keep-partial the partial output
// in its place.
TEST(ConvertCommand, EverySignalCancelsAndCleansUp) {
    sxtest::TempDir dir;
    if (!canConvert(dir)) {
        GTEST_SKIP() << "no chain from WAV to Ogg Vorbis is registered";
    }
    const std::string in = dir.file("long.wav");
    // A minute of audio, 44100 * 4 * 60 = 10584000 bytes of samples, leaves plenty of work to
    // interrupt.
    sxtest::makeTone(in, 44100, 2, 16, 60);
    const std::string out = dir.file("long.ogg");
    // The temporary file stands in the output's folder and ends in .wav even though the output is
    // an Ogg file.
    const std::string temp = dir.file("__temp__.wav");
    // In the longer sequences a further signal arrives while the first is being handled. It must
    // not cut the clean-up short, so they expect the same status and files as a single signal.
    const std::vector<std::vector<int>> sequences = {
        {SIGINT}, {SIGTERM}, {SIGHUP}, {SIGQUIT}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT, SIGHUP},
    };
    for (const std::vector<int>& signals : sequences) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(testing::Message() << "signals " << testing::PrintToString(signals)
                                            << (keep ? ", --keep-partial" : ", by default"));
            // Written anew in each of the 12 rounds, since a round with --keep-partial replaces it
            // with a real Ogg stream.
            sxtest::writeFile(out, std::string("old"));
            std::vector<std::string> args = {"convert", in, out, "-y"};
            if (keep) {
                args.push_back("--keep-partial");
            }
            const int child = sxtest::startCliAndStopAt(args, temp);
            // Fatal on purpose: kill takes a pid of 0 or -1 to mean a whole group of processes, so
            // a failed start must not get as far as the signals.
            ASSERT_GT(child, 0);
            // 1 is the tool's own status for cancelled. A process killed by SIGINT would show as
            // 128 + 2 = 130 instead.
            EXPECT_EQ(sxtest::signalAndWait(child, signals), 1);
            EXPECT_EQ(sxtest::listDir(dir.path()),
                      (std::vector<std::string>{"long.ogg", "long.wav"}));
            if (!keep) {
                EXPECT_EQ(sxtest::readFile(out), std::vector<uint8_t>({'o', 'l', 'd'}));
            } else {
                // A complete stream of the audio up to the stop.
                const std::string info = sxtest::mustRun(
                    "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                    quote(out));
                // The input lasts 60 seconds, so a duration below 59 shows that the conversion was
                // really stopped part way and did not just finish before the signal.
                EXPECT_LT(std::atof(info.c_str()), 59.0);
            }
        }
    }
}

// Only SIGKILL leaves the temporary file, and the next conversion into the
// folder goes on beside it. A name that is taken, by that file or by a link
// (which may point nowhere), is never written through: the temporary file
// is created exclusively under the first free name.
TEST(ConvertCommand, ATemporaryFileLeftBySigkillIsNoObstacle) {
    sxtest::TempDir dir;
    if (!canConvert(dir)) {
        GTEST_SKIP() << "no chain from WAV to Ogg Vorbis is registered";
    }
    const std::string in = dir.file("long.wav");
    sxtest::makeTone(in, 44100, 2, 16, 60);
    const std::string temp = dir.file("__temp__.wav");
    const int child = sxtest::startCliAndStopAt({"convert", in, dir.file("long.ogg")}, temp);
    ASSERT_GT(child, 0);
    // SIGKILL cannot be caught, so no clean-up runs and the status is 128 + 9 = 137.
    EXPECT_EQ(sxtest::signalAndWait(child, {SIGKILL}), 128 + SIGKILL);
    // Kept to compare after the second conversion. It must not be empty, or the comparison would
    // say little about whether the file was written to.
    const std::vector<uint8_t> left = sxtest::readFile(temp);
    ASSERT_FALSE(left.empty());
    // The link takes the second name the tool would try. With __temp__.wav also taken, the
    // conversion has to move on to a third.
    const std::string link = dir.file("__temp__.1.wav");
    const std::string nowhere = dir.file("nowhere.wav");
    ASSERT_EQ(symlink(nowhere.c_str(), link.c_str()), 0);

    const Outcome o = convert(quote(in) + " " + quote(dir.file("long.ogg")) + " --quiet");
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(sxtest::readFile(temp), left);
    // The listing shows three things at once: the second run removed its own temporary file, it
    // left both taken names alone, and nowhere.wav was not created through the link.
    EXPECT_EQ(sxtest::listDir(dir.path()),
              (std::vector<std::string>{"__temp__.1.wav", "__temp__.wav", "long.ogg", "long.wav"}));
    // readlink does not end the text with a zero. The array starts zeroed and the call may fill at
    // most 255 of its 256 bytes, so target is always a proper string; a longer path would be cut
    // and fail the length check.
    char target[256] = {};
    EXPECT_EQ(readlink(link.c_str(), target, sizeof target - 1),
              static_cast<ssize_t>(nowhere.size()));
    EXPECT_EQ(std::string(target), nowhere);
    const std::string info =
        sxtest::mustRun("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                        quote(dir.file("long.ogg")));
    // The full 60 seconds must be there: the leftover of the killed run must neither shorten the
    // new output nor be taken up into it.
    EXPECT_NEAR(std::atof(info.c_str()), 60.0, 0.05);
}

// Ctrl-C with a Windows Media input, whose reader decodes on a thread of its
// own: the same clean stop.
TEST(ConvertCommand, InterruptCancelsAWindowsMediaInput) {
    sxtest::TempDir dir;
    if (!canConvert(dir)) {
        GTEST_SKIP() << "no chain from WAV to Ogg Vorbis is registered";
    }
    const std::string in = sxtest::makeWma(dir.file("long.wma"), 60);
    const std::string out = dir.file("long.ogg");
    // --keep-partial leaves an output that can be probed; without it and with no older file, there
    // would be no long.ogg to look at.
    const int child =
        sxtest::startCliAndStopAt({"convert", in, out, "--keep-partial"}, dir.file("__temp__.wav"));
    ASSERT_GT(child, 0);
    EXPECT_EQ(sxtest::signalAndWait(child, {SIGINT}), 1);
    // The input and the partial output are all that remains, so the temporary file is gone even
    // though a second thread was decoding when the signal came.
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"long.ogg", "long.wma"}));
    const std::string info = sxtest::mustRun(
        "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + quote(out));
    EXPECT_LT(std::atof(info.c_str()), 59.0);
}

}  // namespace
