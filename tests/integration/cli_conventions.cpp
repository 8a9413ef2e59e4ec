// The tool's conventions, run through the real tool: --version, help on
// every command, short options, -y and -n, "-" in and out, the summary line,
// the warnings, .oga input and the exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "media_probe.h"
#include "test_support.h"

namespace {

using sxtest::quote;

// A status of -1 is no exit status a process can return, so an outcome that was never filled in
// cannot pass for success (0) or for one of the error statuses the tests expect.
struct Outcome {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `sxconvert ARGS` in dir (as a shell command line, so ARGS may pipe)
// with dir/tmp as its temporary folder.
Outcome tool(const sxtest::TempDir& dir, const std::string& args) {
    Outcome o;
    // A test may call this many times, so -p lets the folder exist already. It must be there even
    // if the tool writes nothing to it, because expectFiles lists it.
    sxtest::run("mkdir -p " + quote(dir.file("tmp")));
    // Standard error goes through a file because run hands back only standard output. The file
    // lies in dir itself and each call overwrites it, so an Outcome holds the messages of its own
    // run alone.
    const std::string err = dir.file("stderr");
    o.out = sxtest::run("cd " + quote(dir.path()) + " && TMPDIR=" + quote(dir.file("tmp")) + " " +
                            quote(sxtest::cliPath()) + " " + args + " 2>" + quote(err),
                        &o.status);
    const std::vector<uint8_t> bytes = sxtest::readFile(err);
    o.err.assign(bytes.begin(), bytes.end());
    return o;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder holding
// just tone.wav and tone.ogg, and files made by one test cannot disturb the listing in another.
class CliConventions : public testing::Test {
  protected:
    void SetUp() override {
        // Several checks rest on this tone being exactly one second of 44100 Hz stereo: the
        // expected durations of 1.0, the literal 0:01.00 in the summary line, and the bit rate
        // that is worked out without dividing by a length.
        sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 1.0);
        sxtest::mustRun("oggenc -Q -q 3 -o " + quote(dir.file("tone.ogg")) + " " +
                        quote(dir.file("tone.wav")));
    }
    // The folder holds exactly names, and the temporary folder nothing.
    void expectFiles(const std::vector<std::string>& names) {
        // stderr and tmp are left by tool(), so callers name only the other files, and at least
        // one tool() call must come first. The comparison is exact: an extra file fails it as
        // surely as a missing one. The names are sorted here, so callers may list them in any
        // order.
        std::vector<std::string> all = names;
        all.push_back("stderr");
        all.push_back("tmp");
        std::sort(all.begin(), all.end());
        EXPECT_EQ(sxtest::listDir(dir.path()), all);
        EXPECT_TRUE(sxtest::listDir(dir.file("tmp")).empty());
    }
    std::string probe(const std::string& name, const std::string& entries) {
        return sxtest::ffprobe(dir.file(name), entries);
    }
    sxtest::TempDir dir;
};

TEST_F(CliConventions, VersionNamesTheLibrariesInUse) {
    const Outcome o = tool(dir, "--version");
    EXPECT_EQ(o.status, 0);
    // The tool's and library's own versions are matched in full and must change here when they are
    // raised. The codec libraries are matched by name, LAME also by its major version.
    for (const char* text : {"sxconvert 0.1.0", "libsxconvert 0.1.0", "libvorbis", "libmpg123",
                             "libmp3lame 3.", "FFmpeg"}) {
        EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
    }
}

TEST_F(CliConventions, EveryCommandHasHelp) {
    for (const char* command :
         {"convert", "batch", "tags", "picture", "ape-encode", "ape-decode"}) {
        for (const char* option : {"-h", "--help"}) {
            SCOPED_TRACE(std::string(command) + " " + option);
            const Outcome o = tool(dir, std::string(command) + " " + option);
            EXPECT_EQ(o.status, 0);
            // Help for a command may come on either stream, so both are joined before the search;
            // the top-level help below must be on standard output.
            EXPECT_NE((o.out + o.err).find("usage: sxconvert " + std::string(command)),
                      std::string::npos)
                << o.out << o.err;
        }
    }
    const Outcome top = tool(dir, "-h");
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("batch IN..."), std::string::npos) << top.out;
}

TEST_F(CliConventions, ShortOptions) {
    // The extension .bin names no output type, so only -t can make this a WAV file.
    Outcome o = tool(dir, "convert tone.wav out.bin -t wav -r 22050 -c 1 --quiet");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(probe("out.bin", "stream=codec_name,sample_rate,channels"), "pcm_s16le\n22050\n1");
    o = tool(dir, "convert tone.wav out.mp3 -b 192 --quiet");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(probe("out.mp3", "stream=bit_rate"), "192000");
    // Quality 1 against 8: the lower setting gives a clearly smaller file.
    ASSERT_EQ(tool(dir, "convert tone.wav q1.ogg -q 1 --quiet").status, 0);
    // The value is attached to the option here and separate in the line above, so both spellings
    // are covered.
    ASSERT_EQ(tool(dir, "convert tone.wav q8.ogg -q8 --quiet").status, 0);
    // Cross-multiplied to stay in whole numbers: q1 must be under four fifths of q8. With q8 at
    // 50000 bytes, q1 has to be below 40000.
    EXPECT_LT(sxtest::fileSize(dir.file("q1.ogg")) * 5, sxtest::fileSize(dir.file("q8.ogg")) * 4);
    o = tool(dir, "convert tone.wav out.ogg -z");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("unknown option -z"), std::string::npos) << o.err;
    expectFiles({"out.bin", "out.mp3", "q1.ogg", "q8.ogg", "tone.ogg", "tone.wav"});
}

TEST_F(CliConventions, ExistingOutputNeedsYesOrNo) {
    sxtest::writeFile(dir.file("out.ogg"), std::string("old"));
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        const char* options;
        int status;
        const char* says;
        bool replaced;
    };
    // The cases share one out.ogg and run in order. The replacing case has to stay last, since any
    // case after it would no longer find the old bytes it compares with.
    const Case cases[] = {
        {"", 3, "out.ogg exists; give -y", false},
        {"-n", 0, "kept", false},
        {"--no-clobber", 0, "kept", false},
        {"-y -n", 2, "exclude each other", false},
        {"-y", 0, "out.ogg:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Standard input is no terminal here, so nothing is asked.
        const Outcome o = tool(dir, std::string("convert tone.wav out.ogg ") + c.options);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        if (c.replaced) {
            EXPECT_EQ(probe("out.ogg", "stream=codec_name"), "vorbis");
        } else {
            EXPECT_EQ(sxtest::readFile(dir.file("out.ogg")), old);
        }
    }
    expectFiles({"out.ogg", "tone.ogg", "tone.wav"});
}

TEST_F(CliConventions, TerminalAsksBeforeReplacing) {
    sxtest::writeFile(dir.file("out.ogg"), std::string("old"));
    struct Case {
        const char* typed;
        int status;
        bool replaced;
    };
    // An empty answer counts as no, as the capital N in the prompt says. The accepting case comes
    // last because it destroys the old content the others check.
    const Case cases[] = {{"n\n", 1, false}, {"\n", 1, false}, {"y\n", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        int status = -1;
        const std::string shown =
            sxtest::runOnTerminal("cd " + quote(dir.path()) + " && " + quote(sxtest::cliPath()) +
                                      " convert tone.wav out.ogg",
                                  c.typed, &status);
        EXPECT_EQ(status, c.status) << shown;
        EXPECT_NE(shown.find("out.ogg exists. Overwrite? [y/N]"), std::string::npos) << shown;
        if (c.replaced) {
            EXPECT_EQ(probe("out.ogg", "stream=codec_name"), "vorbis");
        } else {
            EXPECT_EQ(sxtest::readFile(dir.file("out.ogg")), std::vector<uint8_t>({'o', 'l', 'd'}));
        }
    }
}

// Samples per channel ffmpeg decodes from the bytes of a pipe.
double pipedSeconds(const std::string& bytesFile) {
    const std::string count = sxtest::mustRun(
        "ffmpeg -v error -i pipe:0 -f s16le -ac 2 -ar 44100 - <" + quote(bytesFile) + " | wc -c");
    // The forced output format makes the divisor hold for any input: two channels of 2 bytes are 4
    // bytes per sample, at 44100 samples a second. So 176400 bytes / 4 / 44100 = 1.0 second.
    return std::atof(count.c_str()) / 4 / 44100;
}

TEST_F(CliConventions, StandardInputAndOutput) {
    for (const char* type : {"wav", "mp3", "ogg", "ape", "wma"}) {
        SCOPED_TRACE(type);
        // Through a pipe that ffmpeg reads: no seeking back.
        const Outcome o =
            tool(dir, std::string("convert tone.wav - -t ") + type + " | cat >piped.bin");
        ASSERT_EQ(o.status, 0) << o.err;
        // APE is left out of the ffmpeg check; its piped output is proved by the conversion back
        // below.
        if (std::string(type) != "ape") {
            EXPECT_NEAR(pipedSeconds(dir.file("piped.bin")), 1.0, 0.06);
        }
        // And back in through standard input.
        const Outcome back =
            tool(dir, std::string("convert - back.wav -y --quiet --from ") + type + " <piped.bin");
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_NEAR(std::atof(probe("back.wav", "format=duration").c_str()), 1.0, 0.06);
    }
    struct Refusal {
        const char* args;
        const char* says;
    };
    // These are usage errors, status 2, not failed inputs, status 3: with /dev/null the missing
    // --from is reported even though the input is empty.
    const Refusal refusals[] = {
        {"convert tone.wav -", "give --type"},
        {"convert - out.ogg </dev/null", "give --from"},
        {"convert - out.ogg --from wv <tone.wav", "unknown input type 'wv'"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args);
        const Outcome o = tool(dir, r.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(r.says), std::string::npos) << o.err;
    }
    // No file named "-", nothing left in the temporary folder.
    expectFiles({"back.wav", "piped.bin", "tone.ogg", "tone.wav"});
}

TEST_F(CliConventions, SummaryLine) {
    const Outcome o = tool(dir, "convert tone.wav out.ogg");
    ASSERT_EQ(o.status, 0) << o.err;
    std::smatch m;
    // The three groups capture size, bit rate and speed, which are checked in that order below.
    ASSERT_TRUE(std::regex_search(
        o.err, m,
        std::regex(R"(out\.ogg: ([0-9.]+) KiB, ([0-9]+) kbit/s, 0:01\.00, ([0-9.]+)x real time)")))
        << o.err;
    const double kib = static_cast<double>(sxtest::fileSize(dir.file("out.ogg"))) / 1024;
    // A figure rounded to one decimal is off by at most 0.05, which 0.06 lets through.
    EXPECT_NEAR(std::stod(m[1]), kib, 0.06);
    // The tone lasts one second, so the file's bits are also its bits per second. At 12 KiB that
    // is 12 * 1024 * 8 / 1000 = 98.3 kbit/s.
    EXPECT_NEAR(std::stod(m[2]), kib * 1024 * 8 / 1000, 1.0);
    EXPECT_GT(std::stod(m[3]), 0.5);
    const Outcome quiet = tool(dir, "convert tone.wav quiet.ogg --quiet");
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(CliConventions, WarningsForAdjustedAndIgnoredValues) {
    struct Case {
        const char* args;
        const char* warning;  // "" for none
        const char* probed;   // ffprobe's stream entries for the output, "" for no check
        const char* expected;
    };
    // Expected values follow from the lists in the messages: 100 kbit/s lies between 96 and 112
    // and goes to the nearer 96, and 30000 Hz is 2000 from 32000 but 6000 from 24000. The last two
    // cases need no adjustment and must stay silent.
    const Case cases[] = {
        {"out.mp3 -b 100",
         "100 kbit/s is not an MP3 bit rate at 44100 Hz (32, 40, 48, 56, 64, 80, 96, 112, 128, "
         "160, 192, 224, 256 or 320 kbit/s); the encoder uses 96",
         "stream=bit_rate", "96000"},
        {"out.mp3 -b 8",
         "MP3 has 8 kbit/s only at other rates; the output has 24000 Hz instead of 44100 Hz",
         "stream=sample_rate,bit_rate", "24000\n8000"},
        {"out.mp3 -r 22050 -b 320", "320 kbit/s is not an MP3 bit rate at 22050 Hz",
         "stream=sample_rate,bit_rate", "22050\n160000"},
        {"out.mp3 -r 30000",
         "30000 Hz is not an MP3 sample rate (8000, 11025, 12000, 16000, 22050, 24000, 32000, "
         "44100 or 48000 Hz); the output has 32000 Hz",
         "stream=sample_rate", "32000"},
        {"out.mp3 --level 3000", "--level is ignored for MP3 output", "", ""},
        {"out.wav -q 3", "--quality is ignored for WAV output", "", ""},
        {"out.ogg -b 96 -q 7", "--quality is ignored with --bitrate", "", ""},
        {"out.mp3 -b 160", "", "stream=bit_rate", "160000"},
        {"out.ogg -q 5", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Several cases write the same output name, so -y is needed from the second one on.
        const Outcome o = tool(dir, std::string("convert tone.wav -y ") + c.args);
        ASSERT_EQ(o.status, 0) << o.err;
        if (*c.warning == '\0') {
            EXPECT_EQ(o.err.find("warning"), std::string::npos) << o.err;
        } else {
            EXPECT_NE(o.err.find(std::string("warning: ") + c.warning), std::string::npos) << o.err;
        }
        if (*c.probed != '\0') {
            // Takes the output name from the front of args, which works because each case starts
            // with a name of exactly seven characters, such as out.mp3. A longer name would be cut
            // short.
            const std::string name = std::string(c.args).substr(0, 7);
            EXPECT_EQ(probe(name, c.probed), c.expected);
        }
    }
}

TEST_F(CliConventions, OgaInputIsOggVorbis) {
    // The upper-case extension also checks that input types are recognised whatever the case.
    // Moving the file, not copying it, is why tone.ogg is absent from the final listing.
    sxtest::mustRun("mv " + quote(dir.file("tone.ogg")) + " " + quote(dir.file("song.OGA")));
    const Outcome o = tool(dir, "convert song.OGA out.wav --quiet");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NEAR(std::atof(probe("out.wav", "format=duration").c_str()), 1.0, 0.01);
    // The .oga name as output gives Ogg Vorbis too.
    ASSERT_EQ(tool(dir, "convert tone.wav out.oga --quiet").status, 0);
    EXPECT_EQ(probe("out.oga", "stream=codec_name"), "vorbis");
    expectFiles({"out.oga", "out.wav", "song.OGA", "tone.wav"});
}

TEST_F(CliConventions, ExitStatuses) {
    // The file opens with the RIFF tag but has no valid WAVE content after it, so it must fail as
    // an input (3) and not as a usage error (2).
    sxtest::writeFile(dir.file("bad.wav"), std::string("RIFF but not really a WAVE file"));
    struct Case {
        const char* args;
        int status;
    };
    // The cases share one folder, and ok.ogg stays after the first. A new case writing to that
    // name without -y would get status 3 for the existing file.
    const Case cases[] = {
        {"convert tone.wav ok.ogg", 0},
        {"convert tone.wav", 2},
        {"convert tone.wav x.ogg --no-such-option", 2},
        {"nonsense", 2},
        {"convert bad.wav bad.ogg", 3},
        {"convert missing.wav x.ogg", 3},
        {"batch tone.wav --to ogg --out batch", 0},
        {"batch bad.wav --to ogg --out batch", 3},
        {"batch tone.wav --out batch", 2},
        {"batch - --to ogg --out batch <tone.wav", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = tool(dir, c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
    }
}

}  // namespace
