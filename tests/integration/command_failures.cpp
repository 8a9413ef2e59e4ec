// Every command of sxconvert, failing: the exit status of the one table
// (0 done, 1 cancelled, 2 usage error, 3 failed) and a message that names the
// file and says in words what went wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "wma_fixture.h"

namespace {

using sxtest::quote;

// args is a whole shell command line, with its paths already quoted and, in some rows, limits set
// before the tool starts. says is searched for in the output, so it may be just the telling part
// of a message.
struct Case {
    std::string args;
    int status;
    std::string says;
};

TEST(CommandFailures, EveryCommandSaysWhatFailedWithTheSameStatuses) {
    sxtest::TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 1.0);
    const std::string wma = sxtest::makeWma(dir.file("in.wma"), 0.5);
    // A WAV file whose format no codec here decodes.
    std::vector<uint8_t> odd = sxtest::readFile(wav);
    // The format tag of a WAV file that opens with its fmt chunk lies at offset 20, after 12 bytes
    // of RIFF header and 8 of chunk header. Overwriting just these two bytes makes the tag 0x7777
    // and leaves the chunks intact, so the tool must answer "unsupported input format" and not
    // "damaged".
    odd[20] = 0x77;
    odd[21] = 0x77;
    sxtest::writeFile(dir.file("odd.wav"), odd);
    sxtest::writeFile(dir.file("bad.wav"), std::string("not a RIFF file at all"));
    sxtest::writeFile(dir.file("bad.ogg"), std::string("not an Ogg stream"));
    sxtest::writeFile(dir.file("bad.wma"), std::string("not an ASF header"));
    const std::string cli = quote(sxtest::cliPath());
    // A file size limit makes every write past 64 KB fail as a full disk does
    // (with SIGXFSZ ignored, the write returns EFBIG).
    const std::string limited = "trap '' XFSZ; ulimit -f 64; exec " + cli;
    const std::string ogg = dir.file("in.ogg");
    sxtest::mustRun("oggenc -Q -q 4 -o " + quote(ogg) + " " + quote(wav));
    // A copy gets the picture, so that in.wma stays without one for the "has no pictures" row,
    // while export 0 finds a picture here and fails only at the folder that does not exist.
    const std::string pictured = dir.file("pictured.wma");
    sxtest::mustRun("cp " + quote(wma) + " " + quote(pictured));
    // Just the PNG signature and 64 filler bytes, which is enough for picture add to accept it.
    sxtest::writeFile(dir.file("cover.png"),
                      std::string("\x89PNG\r\n\x1a\n") + std::string(64, 'p'));
    sxtest::mustRun(cli + " picture " + quote(pictured) + " add " + quote(dir.file("cover.png")));
    // 4 * 1024 = 4096 bytes, for the row that rewrites the tags of a short Ogg file, which might
    // fit under the larger limit.
    const std::string tight = "trap '' XFSZ; ulimit -f 4; exec " + cli;

    // The rows only build strings here; nothing runs until the loop below. That is why a row can
    // name in.ape before it is made.
    const Case cases[] = {
        {cli + " convert " + quote(dir.file("bad.wav")) + " " + quote(dir.file("o.ogg")), 3,
         dir.file("bad.wav") + ": the input file is damaged or not of its type"},
        {cli + " convert " + quote(dir.file("odd.wav")) + " " + quote(dir.file("o1.ogg")), 3,
         dir.file("odd.wav") + ": unsupported input format"},
        {cli + " convert " + quote(wav) + " " + quote(dir.file("o5.ape")) + " --bits 32", 2,
         "APE holds integer samples of 8, 16 or 24 bits, not --bits 32"},
        {limited + " convert " + quote(wav) + " " + quote(dir.file("o2.wav")), 3,
         "cannot write " + dir.file("o2.wav") + ": The disk is full"},
        {cli + " convert " + quote(dir.file("none.wav")) + " " + quote(dir.file("o3.wav")), 3,
         "cannot read " + dir.file("none.wav") + ": No such file or directory"},
        {cli + " convert " + quote(wav), 2, "convert needs IN and OUT"},
        {cli + " tags " + quote(dir.file("bad.ogg")), 3,
         "cannot read the tags of " + dir.file("bad.ogg") + ": Invalid or corrupt data"},
        {tight + " tags " + quote(ogg) + " --set title=Full", 3,
         "cannot write the tags of " + ogg + ": The disk is full; the file is unchanged"},
        {cli + " tags " + quote(dir.file("none.ogg")), 3,
         "cannot read the tags of " + dir.file("none.ogg") +
             ": The system cannot find the file specified"},
        {cli + " tags " + quote(dir.file("bad.wma")), 3,
         "cannot read the tags of " + dir.file("bad.wma") + ": Invalid or corrupt data"},
        {cli + " tags " + quote(dir.file("none.wma")), 3,
         "cannot read the tags of " + dir.file("none.wma") +
             ": The system cannot find the file specified"},
        {cli + " tags " + quote(dir.file("bad.wma")) + " --set Title=x", 3,
         "cannot write the tags of " + dir.file("bad.wma") + ": Invalid or corrupt data"},
        {cli + " picture " + quote(dir.file("bad.wma")) + " list", 3,
         "cannot read " + dir.file("bad.wma") + ": Invalid or corrupt data"},
        {cli + " picture " + quote(pictured) + " export 0 " + quote(dir.file("no/p.jpg")), 3,
         "cannot write " + dir.file("no/p.jpg") + ": No such file or directory"},
        {cli + " picture " + quote(wma) + " delete 0", 3, wma + " has no pictures"},
        {cli + " picture " + quote(wma) + " rotate", 2, "usage: sxconvert picture"},
        {cli + " ape-encode " + quote(dir.file("bad.wav")) + " " + quote(dir.file("o.ape")), 3,
         dir.file("bad.wav") + ": not a WAV file"},
        {limited + " ape-decode " + quote(dir.file("in.ape")) + " " + quote(dir.file("o4.wav")), 3,
         "cannot write " + dir.file("o4.wav") + ": The disk is full"},
        {cli + " ape-decode " + quote(wav), 2, "usage: sxconvert ape-decode"},
        {cli + " frobnicate", 2, "unknown command 'frobnicate'"},
    };
    // Has to run before the listing is taken, or in.ape would count as a file left behind by the
    // first command.
    sxtest::mustRun(cli + " ape-encode " + quote(wav) + " " + quote(dir.file("in.ape")));
    // Taken once, after all the inputs exist. Each failing command must leave the same names, so
    // neither an output nor a temporary file may remain.
    const std::vector<std::string> files = sxtest::listDir(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        int status = 0;
        // The line is quoted a second time to reach bash as one argument, and bash then resolves
        // the inner quotes. The redirection sits inside, so it applies to the tool itself and
        // brings its error messages into text.
        const std::string text = sxtest::run("bash -c " + quote(c.args + " 2>&1"), &status);
        EXPECT_EQ(status, c.status) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // Texts, not bare codes.
        EXPECT_EQ(text.find("0x"), std::string::npos) << text;
        EXPECT_EQ(sxtest::listDir(dir.path()), files);
    }
}

TEST(CommandFailures, EveryHelpListsTheExitStatuses) {
    const std::string cli = quote(sxtest::cliPath());
    for (const char* command :
         {"", "convert ", "batch ", "info ", "tags ", "picture ", "ape-encode ", "ape-decode "}) {
        // The commands carry their own trailing space, so --help stays a separate argument; the
        // empty one asks for the help of the tool as a whole.
        SCOPED_TRACE(command);
        // Starts at a value that is not success, so a status that was never filled in cannot pass.
        int status = -1;
        const std::string text = sxtest::run(cli + " " + command + "--help", &status);
        EXPECT_EQ(status, 0);
        // The expected text includes the line break before "(play).", so wrapping the help
        // differently fails here too.
        EXPECT_NE(text.find("Exit status: 0 done, 1 cancelled, 2 usage error, 3 failed, 4 no "
                            "sound output\n(play)."),
                  std::string::npos)
            << text;
    }
}

}  // namespace
