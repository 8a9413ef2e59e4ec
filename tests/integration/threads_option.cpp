// sxconvert's --threads (-T): APE files and decoded PCM are the same on one
// thread and on several, through convert, ape-encode, ape-decode and batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using sxtest::quote;
using sxtest::TempDir;

// The path comes back already quoted for the shell, so callers append arguments to it as plain
// text and must not quote it again.
std::string cli() {
    return quote(sxtest::cliPath());
}

struct Input {
    int rate;
    int channels;
    int bits;
    // Text is appended straight after the level, so a value that isn't empty must begin with a
    // space: level 1000 with " --bits 8" gives "--level 1000 --bits 8 -T 1".
    const char* options;  // of the conversion, beyond the level and the threads
};

TEST(ThreadsOption, ApeFilesAndPcmAreTheSameOnEveryCount) {
    // Six channels reach APE mixed down to two.
    const Input inputs[] = {{44100, 2, 16, ""},
                            {8000, 1, 8, " --bits 8"},
                            {48000, 2, 24, " --bits 24"},
                            {44100, 6, 16, " -c 2"}};
    for (const Input& in : inputs) {
        for (const char* level : {"1000", "4000"}) {
            SCOPED_TRACE(std::to_string(in.channels) + " channels, " + std::to_string(in.bits) +
                         " bits, level " + level);
            TempDir dir;
            const std::string wav = dir.file("in.wav");
            sxtest::makeTone(wav, in.rate, in.channels, in.bits, 12);
            std::string one;
            // One thread has to come first: its bytes are the reference for the other counts, and
            // its file, t1.ape, is the one decoded further down.
            for (const char* threads : {"1", "3", "0"}) {
                const std::string ape = dir.file(std::string("t") + threads + ".ape");
                sxtest::mustRun(cli() + " convert " + quote(wav) + " " + quote(ape) +
                                " --quiet --level " + level + in.options + " -T " + threads +
                                " 2>&1");
                const std::string bytes = sxtest::mustRun("cat " + quote(ape));
                // An empty reference marks the first pass. The size check ends the test there if
                // the file is tiny, so two empty outputs can't pass as equal.
                if (one.empty()) {
                    one = bytes;
                    ASSERT_GT(one.size(), 1000u);
                } else {
                    EXPECT_EQ(bytes, one) << ape;
                }
            }
            const std::string back1 = dir.file("back1.wav");
            const std::string back4 = dir.file("back4.wav");
            // Both decodes read the same t1.ape, so a difference between the two WAV files can
            // only come from decoding, not from the encoder's thread count.
            sxtest::mustRun(cli() + " ape-decode " + quote(dir.file("t1.ape")) + " " +
                            quote(back1) + " -T 1 2>&1");
            sxtest::mustRun(cli() + " ape-decode " + quote(dir.file("t1.ape")) + " " +
                            quote(back4) + " -T 4 2>&1");
            EXPECT_EQ(sxtest::soxSamples(back4), sxtest::soxSamples(back1));
            // The six-channel source was encoded with -c 2, so its decoded samples can't equal the
            // input's. Mono and stereo must come back exactly.
            if (in.channels <= 2) {
                EXPECT_EQ(sxtest::soxSamples(back1), sxtest::soxSamples(wav));
            }
        }
    }
}

TEST(ThreadsOption, SixChannelsAreRefusedAlikeOnEveryCount) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 6, 16, 2);
    std::string first;
    for (const char* threads : {"1", "4"}) {
        int status = 0;
        // Unlike the six-channel row in the test above, no -c 2 is given here, so the conversion
        // has to be refused.
        const std::string said =
            sxtest::run(cli() + " convert " + quote(wav) + " " + quote(dir.file("out.ape")) +
                            " -T " + threads + " 2>&1",
                        &status);
        EXPECT_EQ(status, 3) << said;
        if (first.empty()) {
            first = said;
        } else {
            EXPECT_EQ(said, first);
        }
        // A refusal leaves no out.ape, not even a partial one. The next thread count therefore
        // starts from the same folder.
        EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{"in.wav"});
    }
}

TEST(ThreadsOption, BatchJobsTakeTheirThreads) {
    TempDir dir;
    sxtest::mustRun("mkdir " + quote(dir.file("music")));
    for (const char* name : {"a", "b"}) {
        sxtest::makeTone(dir.file(std::string("music/") + name + ".wav"), 44100, 2, 16, 6);
    }
    // This run gives no -T, so the reference is what batch writes by default. Both runs use two
    // jobs for two files, and only the second adds three threads.
    sxtest::mustRun(cli() + " batch " + quote(dir.file("music")) + " --to ape --out " +
                    quote(dir.file("one")) + " --quiet -j 2 2>&1");
    sxtest::mustRun(cli() + " batch " + quote(dir.file("music")) + " --to ape --out " +
                    quote(dir.file("many")) + " --quiet -j 2 -T 3 2>&1");
    for (const char* name : {"a", "b"}) {
        EXPECT_EQ(sxtest::mustRun("cat " + quote(dir.file(std::string("many/") + name + ".ape"))),
                  sxtest::mustRun("cat " + quote(dir.file(std::string("one/") + name + ".ape"))))
            << name;
    }
}

TEST(ThreadsOption, BadCountsAreUsageErrors) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 0.2);
    // The values are one below zero, one too large and one that isn't a number. Written as
    // --threads=-1, the minus sign stays within the option's own argument and can't be taken for
    // another option.
    for (const char* value : {"-1", "257", "x"}) {
        int status = 0;
        const std::string said =
            sxtest::run(cli() + " convert " + quote(wav) + " " + quote(dir.file("out.ape")) +
                            " --threads=" + value + " 2>&1",
                        &status);
        EXPECT_EQ(status, 2) << value << ": " << said;
        EXPECT_NE(said.find("--threads"), std::string::npos) << said;
        EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{"in.wav"});
    }
}

}  // namespace
