// sxconvert batch through the real tool: a tree of real files of every input
// type into every output type on four workers, checked with ffprobe; the
// second run, a damaged file, and a stop signal in the middle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using sxtest::quote;

struct Source {
    std::string path;  // relative to the tree
    double seconds;    // of the tone it was made from
    int rate;
};

// Every file under folder, relative to it, sorted.
std::vector<std::string> treeFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            names.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Seconds of audio as decoded: ffmpeg's sample count (it trims an MP3's
// encoder delay and padding where the tag gives them), and for Ogg Vorbis the
// stream's own length (ffmpeg drops the first half block).
double duration(const std::string& file) {
    const auto number = [](const std::string& command) {
        return std::atof(sxtest::mustRun(command).c_str());
    };
    const std::string probe = "ffprobe -v error -of default=nw=1:nk=1 -show_entries ";
    if (fs::path(file).extension() == ".ogg" || fs::path(file).extension() == ".oga") {
        return number(probe + "format=duration " + quote(file));
    }
    const double rate = number(probe + "stream=sample_rate -select_streams a:0 " + quote(file));
    return number("ffmpeg -v error -i " + quote(file) + " -ac 1 -f s16le - | wc -c") / 2 / rate;
}

std::string withExtension(const std::string& path, const std::string& extension) {
    return fs::path(path).replace_extension(extension).string();
}

struct Outcome {
    int status = -1;
    std::string err;
};

Outcome batch(const sxtest::TempDir& dir, const std::string& args) {
    Outcome o;
    const std::string err = dir.file("stderr");
    sxtest::run("cd " + quote(dir.path()) + " && " + quote(sxtest::cliPath()) + " batch " + args +
                    " 2>" + quote(err),
                &o.status);
    const std::vector<uint8_t> bytes = sxtest::readFile(err);
    o.err.assign(bytes.begin(), bytes.end());
    return o;
}

// 30 short files of every input type, rate and channel count in three
// levels of folders, each encoded by an independent tool (APE by the tool
// itself, as nothing else writes it).
class BatchCommand : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new sxtest::TempDir();
        sources_ = new std::vector<Source>();
        const char* folders[] = {"", "sub/", "sub/deeper/"};
        const char* types[] = {"wav", "mp3", "ogg", "oga", "ape", "wma"};
        const int rates[] = {44100, 22050, 48000};
        for (int i = 0; i < 30; ++i) {
            const std::string type = types[i % 6];
            const std::string relative =
                std::string(folders[i % 3]) + "f" + std::to_string(i) + "." + type;
            const std::string path = dir_->file("tree/" + relative);
            fs::create_directories(fs::path(path).parent_path());
            const double seconds = 0.4 + 0.05 * i;
            const std::string wav = dir_->file("src" + std::to_string(i) + ".wav");
            sxtest::makeTone(wav, rates[i / 2 % 3], 1 + i / 3 % 2, 16, seconds);
            std::string command;
            if (type == "wav") {
                command = "cp " + quote(wav) + " " + quote(path);
            } else if (type == "mp3") {
                command = "lame --quiet -b 128 " + quote(wav) + " " + quote(path);
            } else if (type == "ogg" || type == "oga") {
                command = "oggenc -Q -q 3 -o " + quote(path) + " " + quote(wav);
            } else if (type == "wma") {
                command =
                    "ffmpeg -v error -i " + quote(wav) + " -c:a wmav2 -b:a 96k " + quote(path);
            } else {
                command =
                    quote(sxtest::cliPath()) + " convert --quiet " + quote(wav) + " " + quote(path);
            }
            sxtest::mustRun(command + " && rm " + quote(wav));
            sources_->push_back({relative, seconds, rates[i / 2 % 3]});
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete sources_;
    }
    static sxtest::TempDir* dir_;
    static std::vector<Source>* sources_;
};

sxtest::TempDir* BatchCommand::dir_ = nullptr;
std::vector<Source>* BatchCommand::sources_ = nullptr;

TEST_F(BatchCommand, EveryInputTypeIntoEveryOutputType) {
    for (const std::string type : {"wav", "mp3", "ogg", "ape", "wma"}) {
        SCOPED_TRACE(type);
        const std::string out = "out-" + type;
        const Outcome o = batch(*dir_, "tree --to " + type + " --out " + out + " -j 4");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("30 converted, 0 skipped, 0 failed"), std::string::npos) << o.err;
        // The layout mirrored, each output named after its input, nothing else.
        std::vector<std::string> expected;
        for (const Source& s : *sources_) {
            expected.push_back(withExtension(s.path, type));
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(treeFiles(dir_->file(out)), expected);
        for (const Source& s : *sources_) {
            SCOPED_TRACE(s.path);
            // Windows Media Audio holds whole frames of 2048 samples, so its
            // decoders may give up to a frame more or less than the tone.
            const bool frames = type == "wma" || fs::path(s.path).extension() == ".wma";
            const double tolerance = 0.005 + (frames ? 2048.0 / s.rate : 0.0);
            EXPECT_NEAR(duration(dir_->file(out + "/" + withExtension(s.path, type))), s.seconds,
                        tolerance);
        }
    }
}

TEST_F(BatchCommand, SecondRunSkipsWhatIsUpToDate) {
    const std::string args = "tree --to ogg --out again -j 4";
    ASSERT_EQ(batch(*dir_, args).status, 0);
    const std::string first = dir_->file("again/" + withExtension((*sources_)[3].path, "ogg"));
    const auto written = fs::last_write_time(first);

    Outcome o = batch(*dir_, args);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("0 converted, 30 skipped, 0 failed"), std::string::npos) << o.err;
    EXPECT_EQ(fs::last_write_time(first), written);

    // An input newer than its output is converted again, and only that one.
    fs::last_write_time(dir_->file("tree/" + (*sources_)[3].path),
                        written + std::chrono::seconds(5));
    o = batch(*dir_, args);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("1 converted, 29 skipped, 0 failed"), std::string::npos) << o.err;
    EXPECT_NE(fs::last_write_time(first), written);

    // -n skips even that; -y converts everything.
    fs::last_write_time(dir_->file("tree/" + (*sources_)[3].path),
                        fs::last_write_time(first) + std::chrono::seconds(5));
    o = batch(*dir_, args + " -n");
    EXPECT_NE(o.err.find("0 converted, 30 skipped"), std::string::npos) << o.err;
    o = batch(*dir_, args + " -y");
    EXPECT_NE(o.err.find("30 converted, 0 skipped"), std::string::npos) << o.err;
}

TEST_F(BatchCommand, DamagedFileFailsAloneAndIsNamed) {
    sxtest::TempDir dir;
    sxtest::mustRun("cp -r " + quote(dir_->file("tree")) + " " + quote(dir.file("tree")));
    sxtest::writeFile(dir.file("tree/sub/damaged.mp3"), std::string(5000, 'x'));
    // Two inputs that would give the same output: both are refused.
    sxtest::mustRun("cp " + quote(dir.file("tree/sub/f1.mp3")) + " " +
                    quote(dir.file("tree/f0.mp3")));
    const Outcome o = batch(dir, "tree --to wav --out out -j 4");
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.err.find("29 converted, 0 skipped, 3 failed"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("tree/sub/damaged.mp3: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("tree/f0.wav: its output out/f0.wav is also the output of tree/f0.mp3"),
              std::string::npos)
        << o.err;
    std::vector<std::string> expected;
    for (const Source& s : *sources_) {
        if (s.path != "f0.wav") {
            expected.push_back(withExtension(s.path, "wav"));
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(treeFiles(dir.file("out")), expected);
}

TEST_F(BatchCommand, OneProgressLineOnATerminal) {
    int status = -1;
    const std::string shown =
        sxtest::runOnTerminal("cd " + quote(dir_->path()) + " && " + quote(sxtest::cliPath()) +
                                  " batch tree --to wav --out shown -j 4",
                              "", &status);
    EXPECT_EQ(status, 0) << shown;
    // Each update rewrites the one line; the last counts every file.
    EXPECT_NE(shown.find("30/30 files, 0 failed, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" MiB of "), std::string::npos) << shown;
    EXPECT_NE(shown.find("30 converted, 0 skipped, 0 failed"), std::string::npos) << shown;
}

bool anyTemporaryFile(const std::string& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().rfind("__temp__", 0) == 0 &&
            it->is_regular_file(error) && it->file_size(error) > 0) {
            return true;
        }
    }
    return false;
}

// The children of a process, forked by any of its threads.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;) {
            children.push_back(child);
        }
    }
    return children;
}

// The threads of a process.
int threadCount(pid_t pid) {
    return std::atoi(
        sxtest::run("sed -n 's/^Threads:\\s*//p' /proc/" + std::to_string(pid) + "/status")
            .c_str());
}

// A stop signal, sent to the whole process group as a terminal sends Ctrl-C
// or to the batch's own process only, stops every conversion and leaves no
// partial output: every output there is decodes in full. The conversions
// run at once on threads of the batch's one process.
TEST(BatchInterrupt, StopsEveryWorkerAndLeavesNoPartialFile) {
    sxtest::TempDir dir;
    fs::create_directory(dir.file("in"));
    for (int i = 0; i < 8; ++i) {
        sxtest::makeTone(dir.file("in/long" + std::to_string(i) + ".wav"), 44100, 2, 16, 20);
    }
    for (const bool wholeGroup : {true, false}) {
        SCOPED_TRACE(wholeGroup ? "SIGINT to the group" : "SIGTERM to the batch");
        const std::string out = dir.file(wholeGroup ? "group" : "alone");
        const std::string cli = sxtest::cliPath();
        const std::string in = dir.file("in");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setpgid(0, 0);
            execl(cli.c_str(), cli.c_str(), "batch", in.c_str(), "--to", "ogg", "--out",
                  out.c_str(), "-j", "4", "--quiet", static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(child, child);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (!anyTemporaryFile(out) && std::chrono::steady_clock::now() < end &&
               waitpid(child, &status, WNOHANG) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(anyTemporaryFile(out));
        // A thread for each of the four conversions besides the main one.
        EXPECT_TRUE(sxtest::eventually([&] { return threadCount(child) >= 5; }));
        EXPECT_TRUE(childrenOf(child).empty());
        if (wholeGroup) {
            kill(-child, SIGINT);
        } else {
            kill(child, SIGTERM);
        }
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // No worker is left.
        EXPECT_EQ(kill(-child, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        for (const std::string& name : treeFiles(out)) {
            SCOPED_TRACE(name);
            EXPECT_EQ(fs::path(name).extension(), ".ogg");
            EXPECT_NEAR(duration(out + "/" + name), 20.0, 0.03);
        }
        EXPECT_LT(treeFiles(out).size(), 8u);
    }
}

// Whether condition came true within a minute.
template <typename Condition>
bool comesTrue(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A stop signals no process group and not every process (kill(-1) would
// signal every process the user may signal): the conversions are threads of
// the batch, stopped by cancelling their jobs, and the batch has no child.
// The tool runs with kill_watch preloaded, which sends no such signal and
// notes it instead.
TEST(BatchInterrupt, StopSignalsNoOtherProcess) {
    sxtest::TempDir dir;
    fs::create_directory(dir.file("in"));
    for (const char* name : {"a.wav", "b.wav"}) {
        sxtest::makeTone(dir.file(std::string("in/") + name), 44100, 2, 16, 60);
    }
    const std::string cli = sxtest::cliPath();
    const std::string in = dir.file("in");
    const std::string out = dir.file("out");
    const std::string kills = dir.file("kills");
    const pid_t batch = fork();
    ASSERT_GE(batch, 0);
    if (batch == 0) {
        setenv("LD_PRELOAD", SX_KILL_WATCH, 1);
        setenv("SXTEST_KILL_LOG", kills.c_str(), 1);
        // A sanitized tool takes a preloaded library before its runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execl(cli.c_str(), cli.c_str(), "batch", in.c_str(), "--to", "ogg", "--out", out.c_str(),
              "-j", "2", "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Whatever fails below, nothing stays running.
    bool ended = false;
    int status = 0;
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        if (!ended) {
            kill(batch, SIGKILL);
            waitpid(batch, &status, 0);
        }
    });
    const auto converting = [&] {
        std::error_code error;
        size_t temporary = 0;
        for (const auto& entry : fs::directory_iterator(out, error)) {
            temporary += entry.path().filename().string().rfind("__temp__", 0) == 0 ? 1 : 0;
        }
        return temporary == 2;
    };
    ASSERT_TRUE(comesTrue([&] { return converting() || waitpid(batch, &status, WNOHANG) != 0; }));
    ASSERT_TRUE(converting()) << "the batch ended before it converted both files";
    EXPECT_TRUE(childrenOf(batch).empty());

    kill(batch, SIGTERM);
    ASSERT_EQ(waitpid(batch, &status, 0), batch);
    ended = true;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<uint8_t> called = sxtest::readFile(kills);
    EXPECT_TRUE(called.empty()) << "the batch called " << std::string(called.begin(), called.end());
    EXPECT_TRUE(treeFiles(out).empty());
}

}  // namespace
