// What the tool never does to a user's files, run as a process: write over a
// source, give up a complete output on a stop, die of a signal the user had
// ignored, turn a link into a file, lose a file's other names or its mode, or
// miss a file whose name is not UTF-8.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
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

// A short tone of the type ext, made by an independent encoder (APE by the
// tool, as nothing else writes it).
void makeFixture(const sxtest::TempDir& dir, const std::string& ext, const std::string& path) {
    const std::string wav = dir.file("fixture-source.wav");
    sxtest::makeTone(wav, 22050, 1, 16, 0.3);
    const std::map<std::string, std::string> encoders = {
        {"wav", "cp IN OUT"},
        {"mp3", "lame --quiet IN OUT"},
        {"ogg", "oggenc -Q -o OUT IN"},
        {"wma", "ffmpeg -v error -i IN -c:a wmav2 OUT"},
        {"ape", quote(sxtest::cliPath()) + " convert --quiet IN OUT"},
    };
    const std::string command = sxtest::fillInOut(encoders.at(ext), wav, path);
    fs::create_directories(fs::path(path).parent_path());
    sxtest::mustRun(command + " && rm " + quote(wav));
}

// The title as ffprobe reads it (a stream tag in Ogg, the file's elsewhere).
std::string title(const std::string& file) {
    return sxtest::trimmed(
        sxtest::mustRun("ffprobe -v error -show_entries format_tags=title:stream_tags=title "
                        "-of default=nw=1:nk=1 " +
                        quote(file)));
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// What a link says; "" for no link.
std::string linkText(const std::string& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

// Runs a command line as another user where the tests run as root (who may
// write any folder), so that a folder's permission bits count.
std::string asUser(const std::string& command) {
    return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " + command
                          : command;
}

// Reading a file (its description, its tags, a conversion that copies its
// tags) never opens it for writing: a source may be shared, locked or on a
// medium where a write open is itself a change.
TEST(SourceFiles, AreOpenedOnlyForReading) {
    sxtest::TempDir dir;
    for (const std::string ext : {"wav", "mp3", "ogg", "wma", "ape"}) {
        SCOPED_TRACE(ext);
        const std::string song = dir.file("song." + ext);
        makeFixture(dir, ext, song);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, song.c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
        const std::string other = ext == "ape" ? "mp3" : "ape";
        for (const std::string& args : {"info song." + ext, "tags song." + ext,
                                        "convert --quiet -y song." + ext + " out." + other}) {
            const Outcome o = tool(dir.path(), args);
            EXPECT_EQ(o.status, 0) << args << ": " << o.text;
        }
        alignas(inotify_event) char events[4096];
        EXPECT_LT(read(watch, events, sizeof events), 0) << "song." << ext << " opened for writing";
        close(watch);
    }
}

// Tag edits go to a link's target (the link stays), keep a file's other names
// (its inode), and work on a file the user may write in a folder the user
// may not: in place, with no file left in the folder or the temporary folder.
// A file the user may not write stays as it was.
TEST(TagEdits, KeepLinksNamesAndFolders) {
    for (const std::string ext : {"ogg", "mp3", "wav", "ape", "wma"}) {
        SCOPED_TRACE(ext);
        sxtest::TempDir dir;
        const std::string song = "song." + ext;
        const std::string tool = quote(sxtest::cliPath()) + " tags ";

        makeFixture(dir, ext, dir.file("real/" + song));
        fs::create_directories(dir.file("links"));
        fs::create_symlink("../real/" + song, dir.file("links/" + song));
        Outcome o;
        o.text = sxtest::run(tool + quote(dir.file("links/" + song)) + " --set title=Linked 2>&1",
                             &o.status);
        EXPECT_EQ(o.status, 0) << o.text;
        EXPECT_TRUE(fs::is_symlink(dir.file("links/" + song)));
        EXPECT_EQ(linkText(dir.file("links/" + song)), "../real/" + song);
        EXPECT_EQ(title(dir.file("real/" + song)), "Linked");
        EXPECT_EQ(sxtest::listDir(dir.file("links")), std::vector<std::string>{song});
        EXPECT_EQ(sxtest::listDir(dir.file("real")), std::vector<std::string>{song});

        fs::create_directories(dir.file("other"));
        fs::create_hard_link(dir.file("real/" + song), dir.file("other/" + song));
        o.text = sxtest::run(tool + quote(dir.file("real/" + song)) + " --set title=Shared 2>&1",
                             &o.status);
        EXPECT_EQ(o.status, 0) << o.text;
        EXPECT_EQ(statOf(dir.file("other/" + song)).st_nlink, 2u);
        EXPECT_EQ(statOf(dir.file("other/" + song)).st_ino,
                  statOf(dir.file("real/" + song)).st_ino);
        EXPECT_EQ(title(dir.file("other/" + song)), "Shared");
        EXPECT_EQ(sxtest::listDir(dir.file("real")), std::vector<std::string>{song});

        // A shared folder: the folder is the other user's, the file ours.
        const std::string shared = dir.file("shared");
        const std::string temporary = dir.file("tmp");
        makeFixture(dir, ext, shared + "/" + song);
        makeFixture(dir, ext, shared + "/locked." + ext);
        fs::create_directories(temporary);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(temporary.c_str(), 0777), 0);
        ASSERT_EQ(::chmod((shared + "/" + song).c_str(), 0644), 0);
        ASSERT_EQ(::chmod((shared + "/locked." + ext).c_str(), 0444), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(::chown((shared + "/" + song).c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown((shared + "/locked." + ext).c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(shared.c_str(), 0555), 0);
        const ino_t inode = statOf(shared + "/" + song).st_ino;
        const std::vector<uint8_t> locked = sxtest::readFile(shared + "/locked." + ext);
        const std::string env = "env TMPDIR=" + quote(temporary) + " ";
        o.text = sxtest::run(
            asUser(env + tool + quote(shared + "/" + song)) + " --set title=InPlace 2>&1",
            &o.status);
        EXPECT_EQ(o.status, 0) << o.text;
        EXPECT_EQ(title(shared + "/" + song), "InPlace");
        EXPECT_EQ(statOf(shared + "/" + song).st_ino, inode);
        o.text = sxtest::run(
            asUser(env + tool + quote(shared + "/locked." + ext)) + " --set title=Refused 2>&1",
            &o.status);
        EXPECT_EQ(o.status, 3) << o.text;
        EXPECT_TRUE(sxtest::readFile(shared + "/locked." + ext) == locked) << "locked file changed";
        EXPECT_EQ(sxtest::listDir(shared), (std::vector<std::string>{"locked." + ext, song}));
        EXPECT_EQ(sxtest::listDir(temporary), std::vector<std::string>{});
        ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    }
}

// -y replaces the file a link leads to (the link stays), keeps the other
// names of the old output, and gives the output the old output's permission
// bits; a new output takes the umask's. The input keeps its bytes.
TEST(Replacements, KeepLinksNamesAndMode) {
    sxtest::TempDir dir;
    const std::string in = dir.file("in.wav");
    sxtest::makeTone(in, 22050, 1, 16, 0.5);
    const std::vector<uint8_t> input = sxtest::readFile(in);
    struct Case {
        const char* what;
        std::string umask;
        mode_t oldMode;  // 0: no old output
        mode_t mode;     // of the output afterwards
    };
    const Case cases[] = {
        {"an old output 0640", "022", 0640, 0640},   {"an old output 0604", "077", 0604, 0604},
        {"an old output 0755", "022", 0755, 0755},   {"a new output, umask 022", "022", 0, 0644},
        {"a new output, umask 077", "077", 0, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file("out.ogg");
        std::remove(out.c_str());
        if (c.oldMode != 0) {
            sxtest::writeFile(out, std::string("old"));
            ASSERT_EQ(::chmod(out.c_str(), c.oldMode), 0);
        }
        int status = -1;
        const std::string text =
            sxtest::run("cd " + quote(dir.path()) + " && umask " + c.umask + " && " +
                            quote(sxtest::cliPath()) + " convert in.wav out.ogg -y --quiet 2>&1",
                        &status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(statOf(out).st_mode & 07777, c.mode);
        EXPECT_NEAR(seconds(out), 0.5, 0.01);
    }

    fs::create_directories(dir.file("real"));
    fs::create_directories(dir.file("links"));
    sxtest::writeFile(dir.file("real/old.ogg"), std::string("old"));
    fs::create_symlink("../real/old.ogg", dir.file("links/out.ogg"));
    Outcome o = tool(dir.path(), "convert in.wav links/out.ogg -y --quiet");
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_TRUE(fs::is_symlink(dir.file("links/out.ogg")));
    EXPECT_EQ(linkText(dir.file("links/out.ogg")), "../real/old.ogg");
    EXPECT_NEAR(seconds(dir.file("real/old.ogg")), 0.5, 0.01);
    EXPECT_EQ(sxtest::listDir(dir.file("links")), std::vector<std::string>{"out.ogg"});
    EXPECT_EQ(sxtest::listDir(dir.file("real")), std::vector<std::string>{"old.ogg"});

    fs::create_hard_link(dir.file("real/old.ogg"), dir.file("second.ogg"));
    o = tool(dir.path(), "convert in.wav real/old.ogg -y --quiet -r 8000");
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(statOf(dir.file("second.ogg")).st_nlink, 2u);
    EXPECT_NE(sxtest::mustRun("ffprobe -v error -show_entries stream=sample_rate " +
                              quote(dir.file("second.ogg")))
                  .find("sample_rate=8000"),
              std::string::npos);
    EXPECT_EQ(sxtest::listDir(dir.file("real")), std::vector<std::string>{"old.ogg"});
    EXPECT_TRUE(sxtest::readFile(in) == input) << "the input changed";
}

// Names that are not UTF-8 (Latin-1 here): every type written and read under
// such a name by the tool, its tags set, and a batch over a folder of them;
// each file keeps its name's bytes and no name with U+FFFD's bytes appears.
// The Python package passes such names as os.fsdecode gives them.
TEST(NamesThatAreNotUtf8, Work) {
    sxtest::TempDir dir;
    const std::string e = "\xe9";  // é in Latin-1
    const std::string in = dir.file("lat" + e + ".wav");
    sxtest::makeTone(in, 22050, 1, 16, 0.5);
    const std::string cli = quote(sxtest::cliPath());
    for (const std::string ext : {"wav", "mp3", "ogg", "wma", "ape"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file("out" + e + "." + ext);
        const std::string back = dir.file("back" + e + "-" + ext + ".wav");
        int status = -1;
        std::string text = sxtest::run(
            cli + " convert " + quote(in) + " " + quote(out) + " --quiet 2>&1", &status);
        EXPECT_EQ(status, 0) << text;
        text = sxtest::run(cli + " convert " + quote(out) + " " + quote(back) + " --quiet 2>&1",
                           &status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_NEAR(seconds(back), 0.5, 0.06);
        text = sxtest::run(cli + " tags " + quote(out) + " --set title=Latin 2>&1", &status);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(title(out), "Latin");
    }
    const std::string folder = dir.file("folder" + e);
    fs::create_directories(folder);
    sxtest::mustRun("cp " + quote(in) + " " + quote(folder + "/"));
    int status = -1;
    std::string text = sxtest::run(cli + " batch " + quote(folder) + " --to ogg --out " +
                                       quote(dir.file("batch" + e)) + " --quiet 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NEAR(seconds(dir.file("batch" + e + "/lat" + e + ".ogg")), 0.5, 0.01);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find("\xef\xbf\xbd"), std::string::npos)
            << entry.path();
    }
}

TEST(NamesThatAreNotUtf8, WorkInThePythonPackage) {
#ifdef SX_SANITIZED
    GTEST_SKIP() << "a sanitizer build's library cannot load into Python";
#endif
    sxtest::TempDir dir;
    const std::string e = "\xe9";
    sxtest::makeTone(dir.file("lat" + e + ".wav"), 22050, 1, 16, 0.5);
    int status = -1;
    const std::string script = dir.file("names.py");
    sxtest::writeFile(script, std::string(R"(import os, sys
import sxconvert
folder = os.fsencode(sys.argv[1])
source = os.fsdecode(os.path.join(folder, b"lat\xe9.wav"))
target = os.fsdecode(os.path.join(folder, b"py\xe9.ogg"))
sxconvert.convert(source, target)
sxconvert.set_tags(target, title="Python")
print(sxconvert.info(target).sample_rate, sxconvert.tags(target)["TITLE"][0])
)"));
    const std::string text = sxtest::run(
        "env PYTHONPATH=" + quote(sxtest::sourceDir() + "/python") +
            " SXCONVERT_LIBRARY=" + quote(sxtest::libDir() + "/libsxconvert.so") +
            " SXCONVERT_ENCODER_DIR=" + quote(sxtest::libDir()) + " " +
            quote(sxtest::pythonPath()) + " " + quote(script) + " " + quote(dir.path()) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text, "22050 Python\n");
    EXPECT_EQ(title(dir.file("py" + e + ".ogg")), "Python");
    EXPECT_EQ(sxtest::listDir(dir.path()),
              (std::vector<std::string>{"lat" + e + ".wav", "names.py", "py" + e + ".ogg"}));
}

}  // namespace
