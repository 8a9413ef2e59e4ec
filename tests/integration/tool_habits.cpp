// What a user of other audio tools expects of convert, run through the real
// tool and checked with independent readers: lossless widths, a type known
// by the content, pipes that stream, errors that say what to change, tags
// set while converting, and words rather than field names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "media_probe.h"
#include "test_support.h"

namespace {

using sxtest::quote;

// The status starts at -1, which none of the tests expects, so a run that never sets it can't look
// like a success or an expected refusal.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets a new fixture and so a folder of its own. Names passed to the helpers are
// relative to that folder, and tool() also leaves two entries there, "tmp" and "stderr", which
// some tests rely on.
class ToolHabits : public testing::Test {
  protected:
    // Runs `sxconvert ARGS` in the test's folder through the shell (so ARGS
    // may pipe and redirect), with a temporary folder of its own.
    Outcome tool(const std::string& args, const std::string& prefix = "") {
        Outcome o;
        // Tests call tool() many times, so the folder may already exist; -p makes that no error.
        sxtest::run("mkdir -p " + quote(dir.file("tmp")));
        // PREFIX stands between the TMPDIR assignment and the tool, so a command such as setpriv
        // receives the variable and hands it on. The stderr redirection follows ARGS: when ARGS
        // holds a pipeline, it applies to the last command of it, and err has that command's
        // messages.
        o.out = sxtest::run("cd " + quote(dir.path()) + " && TMPDIR=" + quote(dir.file("tmp")) +
                                " " + prefix + quote(sxtest::cliPath()) + " " + args + " 2>" +
                                quote(dir.file("stderr")),
                            &o.status);
        const std::vector<uint8_t> bytes = sxtest::readFile(dir.file("stderr"));
        o.err.assign(bytes.begin(), bytes.end());
        return o;
    }
    std::string probe(const std::string& name, const std::string& entries) {
        return sxtest::ffprobe(dir.file(name), entries);
    }
    double seconds(const std::string& name) {
        // Text that isn't a number becomes 0 here, so a failed probe shows up as a wrong duration
        // in the caller's check.
        return std::atof(probe(name, "format=duration").c_str());
    }
    // The tags of a file as mutagen reads them: "KEY=VALUE" lines, keys as
    // the file stores them.
    std::string mutagenTags(const std::string& name) {
        // Values that aren't lists, such as ID3 frames, are wrapped in one so that the same join
        // prints both kinds; several values of a key are joined by "|". Each entry ends with a
        // newline, which lets a caller match a whole value and not just its beginning.
        return sxtest::mustRun(quote(sxtest::pythonPath()) +
                               " -c 'import mutagen, sys\n"
                               "f = mutagen.File(sys.argv[1])\n"
                               "for k, v in f.tags.items():\n"
                               "    vs = v if isinstance(v, list) else [v]\n"
                               "    print(k + \"=\" + \"|\".join(str(x) for x in vs))' " +
                               quote(dir.file(name)));
    }
    // Valid only after a call of tool(), which creates the folder and points TMPDIR at it. Empty
    // means that the run removed its temporary files.
    bool temporaryFolderEmpty() { return sxtest::listDir(dir.file("tmp")).empty(); }
    sxtest::TempDir dir;
};

// ---- Sample widths ----

TEST_F(ToolHabits, LosslessOutputsKeepTheSampleWidth) {
    sxtest::makeTone(dir.file("s24.wav"), 44100, 2, 24, 0.5);
    sxtest::makeTone(dir.file("s16.wav"), 44100, 2, 16, 0.5);
    sxtest::mustRun("sox -n -r 44100 -c 2 -e floating-point -b 32 " + quote(dir.file("f32.wav")) +
                    " synth 0.5 sine 440 gain -6");
    struct Case {
        const char* in;
        const char* out;
        const char* options;
        const char* bits;      // sox --i -b of a WAV output, ffprobe's for APE
        const char* encoding;  // sox --i -e of a WAV output
        const char* rawIn;     // when lossless: IN and OUT decode to the same bytes
    };
    // Rows with a raw format keep the source's width and must decode to identical bytes. The
    // others change the width or the sample type, so only the resulting format is checked. The
    // float source goes to 32-bit integers in WAV but to 24 bits in APE, the most that APE takes
    // here.
    const Case cases[] = {
        {"s24.wav", "o1.wav", "", "24", "Signed Integer PCM", "s24le"},
        {"s16.wav", "o2.wav", "", "16", "Signed Integer PCM", "s16le"},
        {"s24.wav", "o3.ape", "", "24", "", "s24le"},
        {"f32.wav", "o4.wav", "", "32", "Signed Integer PCM", ""},
        {"f32.wav", "o5.ape", "", "24", "", ""},
        {"s24.wav", "o6.wav", "--bits 32f", "32", "Floating Point PCM", ""},
        {"s24.wav", "o7.wav", "--float", "32", "Floating Point PCM", ""},
        {"s24.wav", "o8.wav", "--bits 16", "16", "Signed Integer PCM", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out + " " + c.options);
        const Outcome o =
            tool(std::string("convert ") + c.in + " " + c.out + " --quiet " + c.options);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string out = dir.file(c.out);
        // WAV outputs are read by sox, which tells integer from float samples. For APE, ffprobe's
        // raw sample width is used, since the decoder may hand out 24-bit samples in wider words.
        if (std::string(c.out).ends_with(".wav")) {
            EXPECT_EQ(sxtest::trimmed(sxtest::mustRun("sox --i -b " + quote(out))), c.bits);
            EXPECT_NE(sxtest::mustRun("sox --i -e " + quote(out) + " 2>/dev/null").find(c.encoding),
                      std::string::npos);
        } else {
            EXPECT_EQ(probe(c.out, "stream=bits_per_raw_sample"), c.bits);
        }
        // Both files are decoded to headerless samples before hashing, so differences in
        // containers and headers don't count, only the audio.
        if (*c.rawIn != '\0') {
            const std::string decode = "ffmpeg -v error -i ";
            EXPECT_EQ(
                sxtest::mustRun(decode + quote(dir.file(c.in)) + " -f " + c.rawIn + " - | md5sum"),
                sxtest::mustRun(decode + quote(out) + " -f " + c.rawIn + " - | md5sum"));
        }
    }
    // Float samples are for WAV; APE holds at most 24 bits.
    for (const char* refused : {"o9.ape --bits 32f", "o9.ape --bits 32", "o9.ogg --bits 32f"}) {
        SCOPED_TRACE(refused);
        const Outcome o = tool(std::string("convert s24.wav ") + refused);
        EXPECT_EQ(o.status, 2);
        // The loop covers two output names, so both are looked for after each refusal; neither may
        // ever have been created.
        EXPECT_FALSE(sxtest::exists(dir.file("o9.ape")) || sxtest::exists(dir.file("o9.ogg")));
    }
}

// ---- The type of IN ----

// Files whose names lie, each with what it holds; the tool reads them by
// their content, says so, and leaves them as they were.
struct LyingName {
    const char* name;
    const char* make;  // a shell command, from tone.wav ($IN) to the name ($OUT)
    const char* held;
    const char* named;
};
// Two rows need help to produce a false name. The tool is given a name ending in .ape to write
// APE, and the file is renamed afterwards; ffmpeg is told -f asf, because it would otherwise
// choose the container by the .ape ending.
const LyingName kLyingNames[] = {
    {"ogg.mp3", "oggenc -Q -o \"$OUT\" \"$IN\"", "Ogg Vorbis", "MP3"},
    {"mp3.wav", "lame --quiet \"$IN\" \"$OUT\"", "MP3", "WAV"},
    {"wav.ogg", "cp \"$IN\" \"$OUT\"", "WAV", "Ogg Vorbis"},
    {"ape.wma", "\"$TOOL\" convert -y --quiet \"$IN\" \"$OUT.ape\" && mv \"$OUT.ape\" \"$OUT\"",
     "APE", "Windows Media Audio"},
    {"wma.ape", "ffmpeg -v error -i \"$IN\" -c:a wmav2 -f asf \"$OUT\"", "Windows Media Audio",
     "APE"},
};

TEST_F(ToolHabits, TheContentTellsTheTypeWhenTheNameLies) {
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 1.0);
    // The bytes of each source before any conversion, kept to show that reading a misnamed file
    // doesn't rename or rewrite it.
    std::map<std::string, std::vector<uint8_t>> sources;
    std::string batchInputs;
    for (const LyingName& l : kLyingNames) {
        // The variables are set as a separate command, ended by the semicolon. As assignments in
        // front of the command itself they would come too late, because the shell expands "$IN" in
        // the arguments before such assignments take effect.
        sxtest::mustRun("IN=" + quote(dir.file("tone.wav")) + " OUT=" + quote(dir.file(l.name)) +
                        " TOOL=" + quote(sxtest::cliPath()) + "; " + l.make);
        sources[l.name] = sxtest::readFile(dir.file(l.name));
        batchInputs += std::string(" ") + l.name;
    }
    // For ogg.mp3 this gives "ogg.mp3 holds Ogg Vorbis, not MP3 as its name says; it is read as
    // Ogg Vorbis". The final newline makes the match cover the message to its end.
    const auto warning = [](const LyingName& l) {
        return std::string(l.name) + " holds " + l.held + ", not " + l.named +
               " as its name says; it is read as " + l.held + "\n";
    };
    const auto isTheTone = [&](const std::string& name) {
        EXPECT_EQ(probe(name, "stream=codec_name,sample_rate,channels"), "pcm_s16le\n44100\n2");
        // Lossy formats pad the audio to whole blocks, so a tenth of a second of difference is
        // allowed.
        EXPECT_NEAR(seconds(name), 1.0, 0.1);
    };
    for (const LyingName& l : kLyingNames) {
        SCOPED_TRACE(l.name);
        // Every pass writes the same out.wav, so -y is needed from the second one on.
        const Outcome o = tool(std::string("convert -y ") + l.name + " out.wav");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("warning: " + warning(l)), std::string::npos) << o.err;
        isTheTone("out.wav");
        EXPECT_EQ(sxtest::readFile(dir.file(l.name)), sources[l.name]);
        EXPECT_TRUE(temporaryFolderEmpty());
    }
    const Outcome batch = tool("batch" + batchInputs + " --to wav --out batch -j 2");
    ASSERT_EQ(batch.status, 0) << batch.err;
    for (const LyingName& l : kLyingNames) {
        SCOPED_TRACE(l.name);
        EXPECT_NE(batch.err.find("warning: " + warning(l)), std::string::npos) << batch.err;
        // Batch names its outputs by the stem, so ogg.mp3 becomes batch/ogg.wav. The stems in the
        // table must stay different, or two inputs would claim one output.
        isTheTone("batch/" + std::filesystem::path(l.name).stem().string() + ".wav");
        EXPECT_EQ(sxtest::readFile(dir.file(l.name)), sources[l.name]);
    }
    EXPECT_TRUE(temporaryFolderEmpty());

    // A name that tells nothing, and standard input, go by the content alone.
    sxtest::mustRun("cp " + quote(dir.file("tone.wav")) + " " + quote(dir.file("noname")));
    for (const char* args :
         {"noname out.wav", "- out.wav <ogg.mp3", "- out.wav <mp3.wav", "- out.wav <wav.ogg"}) {
        SCOPED_TRACE(args);
        const Outcome o = tool(std::string("convert -y ") + args);
        ASSERT_EQ(o.status, 0) << o.err;
        // No warning is due: neither "noname" nor standard input claims a type that the content
        // could contradict.
        EXPECT_EQ(o.err.find("warning:"), std::string::npos) << o.err;
        isTheTone("out.wav");
        EXPECT_TRUE(temporaryFolderEmpty());
    }
    // The input is the file that tool() itself redirects stderr to, left by the calls above. The
    // shell opens it for reading and then empties it for the new messages, so the tool starts with
    // no content by which to tell a type.
    const Outcome unknown = tool("convert - out.ogg -y <stderr");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("give --from"), std::string::npos) << unknown.err;
}

// ---- Pipes ----

// The first bytes of a RIFF WAVE file that says nothing of its sizes.
bool unknownSizes(const std::vector<uint8_t>& wav) {
    const auto le32 = [&](size_t at) {
        // The bytes are little-endian. The last one is made unsigned before the shift, since a
        // value of 128 or more moved up by 24 bits doesn't fit a signed int.
        return static_cast<uint32_t>(wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 |
                                     static_cast<uint32_t>(wav[at + 3]) << 24);
    };
    // The length is tested first, so shorter data never reaches the reads. In the plain 44-byte
    // header, offset 4 has the RIFF size and offset 40 the size of the data chunk; all bits set in
    // both means "not known".
    return wav.size() > 44 && le32(4) == 0xFFFFFFFFu && le32(40) == 0xFFFFFFFFu;
}

TEST_F(ToolHabits, PipesStreamAndAnInterruptKeepsWhatWasEncoded) {
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 1.0);
    // WAV goes out with sizes that say "not known", as a writer that cannot
    // seek back writes it; MP3 and Ogg as they are encoded. Each decodes whole.
    for (const char* type : {"wav", "mp3", "ogg"}) {
        SCOPED_TRACE(type);
        const Outcome o =
            tool(std::string("convert tone.wav - -t ") + type + " | cat >piped." + type);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string piped = dir.file(std::string("piped.") + type);
        // The comparison works both ways: WAV must have the unknown sizes, and MP3 and Ogg must
        // not look like such a file.
        EXPECT_EQ(unknownSizes(sxtest::readFile(piped)), std::string(type) == "wav");
        const std::string count =
            sxtest::mustRun("ffmpeg -v error -i pipe:0 -f s16le - <" + quote(piped) + " | wc -c");
        // A stereo 16-bit sample frame takes 4 bytes, so 176400 bytes / 4 / 44100 is 1.0 second.
        // The tolerance leaves room for the padding of the encoders.
        EXPECT_NEAR(std::atof(count.c_str()) / 4 / 44100, 1.0, 0.06);
        EXPECT_TRUE(temporaryFolderEmpty());
    }
    // A reader that has 64 KiB interrupts the tool: what was encoded up to
    // then is complete audio, far less than the input.
    sxtest::mustRun("sox -n -r 44100 -c 2 -b 16 " + quote(dir.file("long.wav")) +
                    " synth 1200 sine 440");
    // The tool is started without a shell, so the signal reaches it directly. The rest of its
    // output is read up to the end before wait(); otherwise the tool could block on a full pipe
    // while finishing the stream. The script exits with the tool's own status, and its arguments
    // are the output file, the stderr file and then the command.
    const std::string reader =
        "import signal, subprocess, sys\n"
        "p = subprocess.Popen(sys.argv[3:], stdout=subprocess.PIPE, stderr=open(sys.argv[2], "
        "'w'))\n"
        "first = p.stdout.read(65536)\n"
        "p.send_signal(signal.SIGINT)\n"
        "open(sys.argv[1], 'wb').write(first + p.stdout.read())\n"
        "sys.exit(p.wait())\n";
    struct Case {
        const char* type;
        const char* check;  // a decoder that must take the cut stream
    };
    const Case cases[] = {{"ogg", "oggdec -Q -o /dev/null "}, {"mp3", "mpg123 -q -w /dev/null "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string cut = dir.file(std::string("cut.") + c.type);
        int status = -1;
        sxtest::run(quote(sxtest::pythonPath()) + " -c " + quote(reader) + " " + quote(cut) + " " +
                        quote(dir.file("stderr")) + " " + quote(sxtest::cliPath()) + " convert " +
                        quote(dir.file("long.wav")) + " - -t " + c.type,
                    &status);
        const std::vector<uint8_t> err = sxtest::readFile(dir.file("stderr"));
        const std::string said(err.begin(), err.end());
        // Status 1 means that the tool handled the interrupt and ended by itself; a process killed
        // by the signal would be reported with another status.
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("standard output has what was encoded so far"), std::string::npos)
            << said;
        sxtest::mustRun(c.check + quote(cut));
        const double kept = std::atof(sxtest::ffprobe(cut, "format=duration").c_str());
        // The bounds are wide because the moment of the interrupt varies. At 128 kbit/s, for
        // example, 64 KiB hold about 4 seconds, and what was still on its way adds to that; 1100
        // stays below the 1200 seconds of the input.
        EXPECT_GT(kept, 1);
        EXPECT_LT(kept, 1100);
        if (std::string(c.type) == "ogg") {
            sxtest::expectOgginfoClean(cut);  // the stream is ended, not cut off
        }
    }
    const Outcome ape = tool("convert tone.wav - -t ape | cat >piped.ape");
    ASSERT_EQ(ape.status, 0) << ape.err;
    EXPECT_EQ(probe("piped.ape", "stream=codec_name"), "ape");
}

// ---- Errors and warnings ----

TEST_F(ToolHabits, ErrorsSayWhatToChange) {
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 1.0);
    sxtest::makeTone(dir.file("six.wav"), 44100, 6, 16, 1.0);
    sxtest::mustRun("sox -n -r 44100 -c 2 -b 16 " + quote(dir.file("long.wav")) +
                    " synth 10 sine 440");
    // At 176400 bytes a second, 200000 bytes hold about 1.1 seconds, while the header still
    // promises 10. That is where "ends early at 0:01" and "0:10" in the table come from.
    sxtest::mustRun("head -c 200000 " + quote(dir.file("long.wav")) + " >" +
                    quote(dir.file("cut.wav")));
    ASSERT_EQ(tool("ape-encode long.wav long.ape").status, 0);
    // How much audio 30000 bytes of APE hold depends on the compression, so the table expects only
    // the beginning of the time, "0:0", which fits anything below ten seconds.
    sxtest::mustRun("head -c 30000 " + quote(dir.file("long.ape")) + " >" +
                    quote(dir.file("cut.ape")));
    struct Case {
        const char* args;
        int status;
        // Each text must occur in the messages. For a conversion that succeeds, the number of
        // texts is also the number of warnings expected, so a row needs exactly one text per
        // warning.
        std::vector<const char*> says;
        // Empty means that the command is refused and that no output file may exist.
        const char* entries;  // ffprobe of out.*, when written
        const char* values;
    };
    // Unsupported rates and bit rates are replaced with a warning, 96000 Hz by 48000 and 100
    // kbit/s by 96, and the same request under --strict fails with status 2. The rows come in such
    // pairs for WMA rates, so changes to one message usually concern the other.
    const Case cases[] = {
        {"tone.wav out.wma -r 96000",
         0,
         {"warning: 96000 Hz is not a WMA sample rate (8000, 11025, 16000, 22050, 32000, 44100 "
          "or 48000 Hz); the output has 48000 Hz"},
         "stream=sample_rate",
         "48000"},
        {"tone.wav out.wma -b 100",
         0,
         {"warning: 100 kbit/s is not a WMA bit rate (24, 32, 48, 64, 80, 96, 128, 160, 192, 256 "
          "or 320 kbit/s); the encoder uses 96 kbit/s"},
         "stream=codec_name",
         "wmav2"},
        {"tone.wav out.wma -r 96000 --strict",
         2,
         {"96000 Hz is not a WMA sample rate (8000,", "with --strict nothing is changed"},
         "",
         ""},
        {"tone.wav out.mp3 -b 100 --strict", 2, {"100 kbit/s is not an MP3 bit rate"}, "", ""},
        {"tone.wav out.mp3 --bits 24",
         0,
         {"warning: --bits is ignored for MP3 output"},
         "stream=codec_name",
         "mp3"},
        {"six.wav out.mp3",
         0,
         {"warning: six.wav has 6 channels and MP3 holds two: they are mixed down to stereo"},
         "stream=channels",
         "2"},
        {"cut.wav out.ogg",
         0,
         {"warning: cut.wav ends early at 0:01 (its header says 0:10)"},
         "stream=codec_name",
         "vorbis"},
        {"cut.ape out.wav",
         0,
         {"warning: cut.ape ends early at 0:0"},
         "stream=codec_name",
         "pcm_s16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The previous row's output has to go: no -y is given, and the check below takes whatever
        // is named out.* as this row's result. The pattern stays outside the quotes so that the
        // shell expands it.
        sxtest::run("rm -f " + quote(dir.path()) + "/out.*");
        const Outcome o = tool(std::string("convert ") + c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        for (const char* text : c.says) {
            EXPECT_NE(o.err.find(text), std::string::npos) << o.err;
        }
        // One line per warning, and nothing from FFmpeg's own log.
        EXPECT_EQ(o.err.find("parameter is incorrect"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find(" @ 0x"), std::string::npos) << o.err;
        const size_t warnings = static_cast<size_t>(std::count(o.err.begin(), o.err.end(), '\n'));
        // A successful run prints its warnings and one summary line, so one warning makes two
        // lines. A refusal takes two lines however many texts the row looks for.
        EXPECT_EQ(warnings, c.status == 0 ? c.says.size() + 1 : 2) << o.err;
        // Without a match grep exits with 1, which is the expected result for a refused command;
        // "|| true" keeps that from counting as a failure of the listing.
        const std::string written = sxtest::trimmed(
            sxtest::mustRun("ls " + quote(dir.path()) + " | grep '^out\\.' || true"));
        if (*c.entries != '\0') {
            EXPECT_EQ(probe(written, c.entries), c.values);
        } else {
            EXPECT_EQ(written, "");
        }
    }
    // -v shows FFmpeg's messages, marked as FFmpeg's.
    const Outcome verbose = tool("convert cut.ape out.wav -y -v");
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("ffmpeg: [ape @ 0x"), std::string::npos) << verbose.err;
}

TEST_F(ToolHabits, AFolderThatCannotBeWrittenIsNamed) {
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 0.2);
    // Besides shutting one folder, this opens the test's own folder and the input to other users,
    // because under root the tool runs as a different user, who must be able to enter and read.
    sxtest::mustRun("mkdir " + quote(dir.file("shut")) + " && chmod 555 " +
                    quote(dir.file("shut")) + " && chmod 755 " + quote(dir.path()) +
                    " && chmod 644 " + quote(dir.file("tone.wav")));
    // As root, the folder is shut to an ordinary user.
    const std::string as =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // The subfolder has to come first. That run creates "tmp" and "stderr" while the test's folder
    // can still be written; an ordinary user couldn't create them once the second pass has shut
    // it.
    for (const char* out : {"shut/out.ogg", "out.ogg"}) {
        SCOPED_TRACE(out);
        // The message repeats a folder that was given, as "shut/", but for a bare file name it
        // shows the full path of the current folder.
        const std::string folder = std::string(out) == "out.ogg" ? dir.path() + "/" : "shut/";
        if (std::string(out) == "out.ogg") {
            sxtest::mustRun("chmod 555 " + quote(dir.path()));
        }
        const Outcome o = tool(std::string("convert tone.wav ") + out, as);
        // Write permission is restored before anything is checked, so that a failed expectation
        // can't leave the folder shut.
        sxtest::mustRun("chmod 755 " + quote(dir.path()));
        EXPECT_EQ(o.status, 3);
        EXPECT_NE(o.err.find("cannot write into the folder " + folder + ": Permission denied"),
                  std::string::npos)
            << o.err;
    }
}

// ---- Tags while converting ----

TEST_F(ToolHabits, TagsSetWhileConvertingGoOnTopOfTheCopiedOnes) {
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 0.5);
    sxtest::mustRun("oggenc -Q -t Old -a Artist -l Album -o " + quote(dir.file("in.ogg")) + " " +
                    quote(dir.file("tone.wav")));
    // The three cover a common name that replaces a copied tag, a Windows Media name that has to
    // be mapped to the album, and a tag that the source lacks. The artist isn't set, so it must
    // arrive as copied.
    const char* sets = " --set title=New --set WM/AlbumTitle=Set --set mood=calm";
    struct Case {
        const char* out;
        std::vector<const char*> tags;  // as mutagen lists them
    };
    // One set of tags appears under each format's own keys: the title is TIT2 in the ID3 tags of
    // MP3 and WAV, TITLE in APE and Title in WMA.
    const Case cases[] = {
        {"out.ogg", {"title=New", "artist=Artist", "album=Set", "mood=calm"}},
        {"out.mp3", {"TIT2=New", "TPE1=Artist", "TALB=Set", "TMOO=calm"}},
        {"out.ape", {"TITLE=New", "ARTIST=Artist", "ALBUM=Set", "MOOD=calm"}},
        {"out.wav", {"TIT2=New", "TPE1=Artist", "TALB=Set", "TMOO=calm"}},
        {"out.wma", {"Title=New", "Author=Artist", "WM/AlbumTitle=Set", "MOOD=calm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome o = tool(std::string("convert in.ogg ") + c.out + " --quiet" + sets);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string tags = mutagenTags(c.out);
        for (const char* tag : c.tags) {
            // With the newline added, "title=New" matches only a complete value, not a longer one
            // that begins the same way.
            EXPECT_NE(tags.find(std::string(tag) + "\n"), std::string::npos) << tags;
        }
        // The new title must replace the copied one; a file holding both would still pass the
        // checks above.
        EXPECT_EQ(tags.find("Old"), std::string::npos) << tags;
        // Never a literal Windows Media name in another type.
        if (std::string(c.out) != "out.wma") {
            // Upper and lower case are treated alike because readers may change the case of keys,
            // as mutagen's lower-case Ogg names show.
            EXPECT_EQ(std::regex_search(tags, std::regex("wm/", std::regex::icase)), false) << tags;
        }
    }
    // The Ogg comments as vorbiscomment reads them: one case rule.
    const std::string comments = sxtest::mustRun("vorbiscomment -l " + quote(dir.file("out.ogg")));
    EXPECT_NE(comments.find("MOOD=calm"), std::string::npos) << comments;
    EXPECT_EQ(comments.find("WM/"), std::string::npos) << comments;
    // A Windows Media name with no common name is refused before anything runs.
    const Outcome refused = tool("convert in.ogg refused.ogg --set WM/Mood=calm");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("'WM/Mood' is a Windows Media attribute with no common name"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(sxtest::exists(dir.file("refused.ogg")));
    // The tags command maps it the same way.
    ASSERT_EQ(tool("tags out.ogg --set WM/AlbumTitle=Again").status, 0);
    EXPECT_NE(sxtest::mustRun("vorbiscomment -l " + quote(dir.file("out.ogg"))).find("ALBUM=Again"),
              std::string::npos);
}

// ---- What -v, the summary and picture show ----

TEST_F(ToolHabits, WordsNotFieldNames) {
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 1.0);
    struct Case {
        const char* args;
        const char* says;
    };
    // Rows without options also fix the defaults: 128 kbit/s joint stereo for MP3 and level 2000
    // for APE. Changing a default means changing these texts.
    const Case cases[] = {
        {"out.mp3 -v", "as MP3: 44100 Hz, stereo (joint stereo), 128 kbit/s"},
        {"out.mp3 -v -c 1 --vbr", "as MP3: 44100 Hz, mono, variable bit rate, quality 4"},
        {"out.ogg -v -q 6", "as OGG: 44100 Hz, stereo, quality 6"},
        {"out.ape -v", "as APE: 44100 Hz, stereo, 16-bit, compression level 2000"},
        {"out.wav -v --float", "as WAV: 44100 Hz, stereo, 32-bit float"},
        // The MP3 summary gives the audio's duration, without the encoder's padding.
        {"out.mp3", "out.mp3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = tool(std::string("convert tone.wav -y ") + c.args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        // These two words would show that internal names of settings had reached the user in place
        // of a description.
        EXPECT_EQ(o.err.find("field"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("setting "), std::string::npos) << o.err;
    }
    const Outcome mp3 = tool("convert tone.wav out.mp3 -y");
    // The time must be exactly 0:01.00. An MP3 frame holds 1152 samples, so one second needs at
    // least 39 frames, or 44928 samples; counted with the padding, that would read 0:01.02.
    EXPECT_TRUE(std::regex_search(mp3.err,
                                  std::regex(R"(out\.mp3: [0-9.]+ KiB, [0-9]+ kbit/s, 0:01\.00,)")))
        << mp3.err;
}

TEST_F(ToolHabits, PictureExportAsksBeforeReplacing) {
    sxtest::makeTone(dir.file("tone.wav"), 44100, 2, 16, 0.5);
    sxtest::mustRun("ffmpeg -v error -i " + quote(dir.file("tone.wav")) + " -c:a wmav2 " +
                    quote(dir.file("song.wma")));
    sxtest::mustRun("ffmpeg -v error -f lavfi -i color=c=red:s=8x8 -frames:v 1 " +
                    quote(dir.file("cover.png")));
    // The cover is the first picture of the file, which makes it number 0 in the exports below.
    ASSERT_EQ(tool("picture song.wma add cover.png").status, 0);
    const std::vector<uint8_t> cover = sxtest::readFile(dir.file("cover.png"));
    struct Case {
        const char* args;
        const char* typed;  // on a terminal; null: no terminal
        int status;
        bool replaced;
        const char* says;
    };
    // The same export is tried without a terminal, with "n", with "y" and with -y, since each has
    // its own status: 3 when nobody can be asked, 1 when the answer is no, and 0 when the file is
    // replaced. The row with an empty text makes no demand on the messages, as an empty string is
    // found in any text.
    const Case cases[] = {
        {"export 0 old.png", nullptr, 3, false, "old.png exists; give -y (--overwrite)"},
        {"export 0 old.png", "n\n", 1, false, "old.png exists. Overwrite? [y/N]"},
        {"export 0 old.png", "y\n", 0, true, "old.png exists. Overwrite? [y/N]"},
        {"export 0 old.png -y", nullptr, 0, true, ""},
        {"delete abc", nullptr, 2, false,
         "'abc' is not a picture number: pictures are numbered from 0, as list shows them"},
        {"export x1 old.png", nullptr, 2, false, "'x1' is not a picture number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) +
                     (c.typed != nullptr ? " typed " + std::string(c.typed) : ""));
        // Each row starts with the same three bytes in old.png, so an earlier replacement can't
        // pass for one made by this row.
        sxtest::writeFile(dir.file("old.png"), std::string("old"));
        std::string said;
        int status = -1;
        // The question is asked only on a terminal, so these rows bypass tool(), which sends
        // stderr to a file, and type the answer on a terminal instead.
        if (c.typed != nullptr) {
            said =
                sxtest::runOnTerminal("cd " + quote(dir.path()) + " && " +
                                          quote(sxtest::cliPath()) + " picture song.wma " + c.args,
                                      c.typed, &status);
        } else {
            const Outcome o = tool(std::string("picture song.wma ") + c.args);
            said = o.err;
            status = o.status;
        }
        EXPECT_EQ(status, c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // A replaced file must equal the added cover byte for byte, which also shows that the
        // picture went through the WMA file unchanged.
        EXPECT_EQ(sxtest::readFile(dir.file("old.png")),
                  c.replaced ? cover : std::vector<uint8_t>({'o', 'l', 'd'}));
    }
}

}  // namespace
