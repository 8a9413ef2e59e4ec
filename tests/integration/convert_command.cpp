// sxconvert convert: options, usage errors and failures, run as a process.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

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

}  // namespace
