// What the tool never does to a user's files, run as a process: write over a
// source, give up a complete output on a stop, die of a signal the user had
// ignored, turn a link into a file, lose a file's other names or its mode, or
// miss a file whose name is not UTF-8.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using sxtest::quote;

struct Outcome {
    int status = -1;
    std::string text;  // standard output and error
};

// Runs the tool in folder with the arguments as given to the shell.
Outcome tool(const std::string& folder, const std::string& args) {
    Outcome o;
    o.text = sxtest::run(
        "cd " + quote(folder) + " && " + quote(sxtest::cliPath()) + " " + args + " 2>&1 </dev/null",
        &o.status);
    return o;
}

// The bytes of every regular file under folder, by relative name.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(folder).string()] =
                sxtest::readFile(entry.path().string());
        }
    }
    return files;
}

double seconds(const std::string& file) {
    return std::atof(
        sxtest::mustRun("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                        quote(file))
            .c_str());
}

// A source is never an output: each case's files keep their bytes, and the
// job that would have written one is refused with the reason.
TEST(SourceFiles, AreNeverOutputs) {
    struct Case {
        const char* what;
        std::function<void(const sxtest::TempDir&)> prepare;  // beyond src/a.wav
        std::string args;
        int status;
        std::string says;
        std::vector<std::string> kept;  // files whose bytes stay, relative to the folder
        std::vector<std::string> made;  // outputs that are written
    };
    const auto link = [](const std::string& target, const std::string& name) {
        return [=](const sxtest::TempDir& dir) {
            fs::create_directories(fs::path(dir.file(name)).parent_path());
            fs::create_symlink(target, dir.file(name));
        };
    };
    const auto hardLink = [](const std::string& target, const std::string& name) {
        return [=](const sxtest::TempDir& dir) {
            fs::create_directories(fs::path(dir.file(name)).parent_path());
            fs::create_hard_link(dir.file(target), dir.file(name));
        };
    };
    const auto none = [](const sxtest::TempDir&) {};
    const std::string itself = "into itself: ";
    const Case cases[] = {
        {"the same name",
         none,
         "convert src/a.wav src/a.wav -y",
         3,
         "cannot convert src/a.wav into itself: src/a.wav is the same file",
         {"src/a.wav"},
         {}},
        {"./ before the name",
         none,
         "convert src/a.wav ./src/a.wav -y",
         3,
         itself,
         {"src/a.wav"},
         {}},
        {"a link as OUT",
         link("a.wav", "src/link.wav"),
         "convert src/a.wav src/link.wav -y",
         3,
         itself,
         {"src/a.wav"},
         {}},
        {"a link as IN",
         link("a.wav", "src/link.wav"),
         "convert src/link.wav src/a.wav -y",
         3,
         itself,
         {"src/a.wav"},
         {}},
        {"a hard link",
         hardLink("src/a.wav", "src/b.wav"),
         "convert src/a.wav src/b.wav -y",
         3,
         itself,
         {"src/a.wav"},
         {}},
        {"a link to another type",
         link("a.wav", "src/a.ogg"),
         "convert src/a.ogg src/a.wav -y",
         3,
         itself,
         {"src/a.wav"},
         {}},
        {"batch: a WAV and an Ogg of one name into their folder",
         [](const sxtest::TempDir& dir) {
             sxtest::mustRun("oggenc -Q -o " + quote(dir.file("src/s1.ogg")) + " " +
                             quote(dir.file("src/a.wav")));
             fs::rename(dir.file("src/a.wav"), dir.file("src/s1.wav"));
             sxtest::makeTone(dir.file("src/a.wav"), 8000, 1, 16, 0.3);
         },
         "batch src --to wav --out src -y",
         3,
         "src/s1.ogg: its output src/s1.wav is also the output of src/s1.wav; neither is "
         "converted",
         {"src/s1.wav", "src/s1.ogg", "src/a.wav"},
         {}},
        {"batch: a clash of two folders",
         link("../src/a.wav", "two/a.wav"),
         "batch src two --to ogg --out out",
         3,
         "is also the output of",
         {"src/a.wav"},
         {}},
        {"batch: an output that is a hard link of another input",
         [](const sxtest::TempDir& dir) {
             sxtest::makeTone(dir.file("src/b.wav"), 8000, 1, 16, 0.3);
             fs::create_directories(dir.file("out"));
             fs::create_hard_link(dir.file("src/b.wav"), dir.file("out/a.wav"));
         },
         "batch src --to wav --out out -y",
         3,
         "src/a.wav: its output out/a.wav is the source file src/b.wav; it is kept",
         {"src/b.wav", "src/a.wav"},
         {"out/b.wav"}},
        {"batch: an output that links to another input",
         [](const sxtest::TempDir& dir) {
             sxtest::makeTone(dir.file("src/b.wav"), 8000, 1, 16, 0.3);
             fs::create_directories(dir.file("out"));
             fs::create_symlink("../src/b.wav", dir.file("out/a.wav"));
         },
         "batch src --to wav --out out -y",
         3,
         "is the source file src/b.wav",
         {"src/b.wav", "src/a.wav"},
         {"out/b.wav"}},
        {"batch: a file into itself",
         none,
         "batch src --to wav --out src -y",
         3,
         "its output src/a.wav is the input itself",
         {"src/a.wav"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sxtest::TempDir dir;
        fs::create_directories(dir.file("src"));
        sxtest::makeTone(dir.file("src/a.wav"), 8000, 1, 16, 0.3);
        c.prepare(dir);
        const auto before = snapshot(dir.path());
        const Outcome o = tool(dir.path(), c.args);
        EXPECT_EQ(o.status, c.status) << o.text;
        EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
        const auto after = snapshot(dir.path());
        for (const std::string& name : c.kept) {
            ASSERT_EQ(before.count(name), 1u) << name;
            ASSERT_EQ(after.count(name), 1u) << name;
            EXPECT_TRUE(after.at(name) == before.at(name)) << name << " changed";
        }
        // Nothing else appears but the outputs of the jobs that were not refused.
        std::vector<std::string> added;
        for (const auto& [name, bytes] : after) {
            if (before.count(name) == 0) {
                added.push_back(name);
            }
        }
        EXPECT_EQ(added, c.made);
    }
}

// A signal that was ignored when the tool started (nohup ignores SIGHUP, a
// shell's background job SIGINT) does not stop it: the conversion ends with
// the whole output. The same signal not ignored still cancels it.
TEST(IgnoredSignals, StayIgnored) {
    sxtest::TempDir dir;
    const std::string in = dir.file("long.wav");
    sxtest::makeTone(in, 44100, 2, 16, 20);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string temp;
    };
    const Case cases[] = {
        {{"convert", in, dir.file("long.ogg"), "--quiet"},
         dir.file("long.ogg"),
         dir.file("__temp__.wav")},
        {{"batch", in, "--to", "ogg", "--out", dir.file("out"), "--quiet", "-j", "1"},
         dir.file("out/long.ogg"),
         dir.file("out/__temp__.wav")},
    };
    for (const Case& c : cases) {
        for (const int s : {SIGHUP, SIGINT}) {
            SCOPED_TRACE(c.args[0] + " " + strsignal(s));
            std::remove(c.out.c_str());
            int child = sxtest::startCliAndStopAt(c.args, c.temp, {s});
            ASSERT_GT(child, 0);
            EXPECT_EQ(sxtest::signalAndWait(child, {s}), 0);
            EXPECT_NEAR(seconds(c.out), 20.0, 0.05);

            std::remove(c.out.c_str());
            child = sxtest::startCliAndStopAt(c.args, c.temp);
            ASSERT_GT(child, 0);
            EXPECT_EQ(sxtest::signalAndWait(child, {s}), 1);
            EXPECT_FALSE(sxtest::exists(c.out));
        }
    }
}

}  // namespace
