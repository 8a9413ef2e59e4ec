/*
 * Runs shell commands and child processes for tests and hands back their output or exit status,
 * alongside helpers that make temporary folders, files and encoded tones. Shell work goes through
 * run, which mustRun wraps with a test expectation; the tone makers build their sox and encoder
 * commands on mustRun and quote every path. Two helpers fork directly, because they must set
 * limits or signal handling inside the child. A child returned by startCliAndStopAt is stopped but
 * not reaped, so it has to be passed to signalAndWait.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "lsan_suppressions.h"
#include "util/dual_string.h"

// LeakSanitizer takes the leaks to leave alone from here, in every test
// program that uses this support.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // The sanitizer runtime looks this function up by name, which is why it has C linkage, default
    // visibility and the used attribute.
    return kLsanSuppressions;
}

namespace sxtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/sxtest.XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken permissions away from the folder, and its entries can't be removed
    // without them. Only the top folder is restored, not those below it. The error_code overloads
    // report through ignored instead of throwing, as a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

const TempDir& processFixtureDir() {
    // Made on first use and removed when the process exits normally.
    static const TempDir dir;
    return dir;
}

std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buffer[65536];
    size_t n;
    // Reads to the end before pclose, so that a command with much output isn't cut off by a closed
    // pipe. The byte count is kept, so output with zero bytes survives.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int rc = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

std::string mustRun(const std::string& command) {
    int status = 0;
    std::string out = run(command, &status);
    EXPECT_EQ(status, 0) << "command failed: " << command << "\n" << out;
    return out;
}

std::string runOnTerminal(const std::string& command, const std::string& input, int* status) {
    // script gives the command a pseudo-terminal and, with -e, passes on its exit status, which is
    // also that of the whole pipeline. The input reaches it through printf as plain text, without
    // an added newline.
    std::string shown = run(
        "printf %s " + quote(input) + " | script -qec " + quote(command) + " /dev/null", status);
    // Progress redrawn with a carriage return becomes separate lines; a terminal's "\r\n"
    // therefore turns into two newlines.
    std::replace(shown.begin(), shown.end(), '\r', '\n');
    return shown;
}

std::string quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added, and a new one opened: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

uint64_t fileSize(const std::string& path) {
    struct stat st;
    // A missing file and an empty one both give 0.
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string u16(const std::string& utf8) {
    return toUtf16(utf8);
}
std::string u8(const std::u16string& utf16) {
    return toUtf8(utf16);
}

std::vector<uint8_t> utf16z(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (const char16_t c : text) {
        // Low byte first, whatever the host's byte order: "A" gives 41 00, then the terminator 00
        // 00.
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so it runs at least once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int withFileLimit(uint64_t limit, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    if (child == 0) {
        // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &cap);
        // _exit skips static destructors, which would otherwise delete the parent's
        // processFixtureDir. Only the low 8 bits of the result reach the parent, and expectations
        // failing in body are recorded in the child alone.
        _exit(body());
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int startCliAndStopAt(const std::vector<std::string>& args, const std::string& file,
                      const std::vector<int>& ignored) {
    const std::string cli = cliPath();
    // The pointers refer to cli and args, which both outlive the fork and execv.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(cli.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        for (const int s : ignored) {
            // An ignored signal stays ignored across execv, so the tool starts with this setting.
            signal(s, SIG_IGN);
        }
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        struct stat st;
        // Any data counts, so a file left non-empty from before would stop the tool at once.
        if (::stat(file.c_str(), &st) == 0 && st.st_size > 0) {
            kill(child, SIGSTOP);
            int status = 0;
            // Waits until the stop has taken effect; a tool that had already ended is reported as
            // exited instead.
            if (waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
                return child;
            }
            ADD_FAILURE() << "the tool ended before it could be stopped";
            return -1;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child || std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << file << " never held data while the tool ran";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

int signalAndWait(int child, const std::vector<int>& signals) {
    for (const int s : signals) {
        // Signals to a stopped process stay pending, SIGKILL aside, so the tool finds them all
        // waiting when SIGCONT resumes it.
        kill(child, s);
    }
    kill(child, SIGCONT);
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    // Death by signal follows the shell's convention: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void makeTone(const std::string& path, int rate, int channels, int bits, double seconds) {
    const std::string command = "sox -n -r " + std::to_string(rate) + " -c " +
                                std::to_string(channels) + " -b " + std::to_string(bits) + " " +
                                quote(path) + " synth " + std::to_string(seconds) +
                                " sine 440 sine 1250 gain -6 dither -s 2>&1";
    mustRun(command);
}

std::string encodeTone(const TempDir& dir, const std::string& name, const std::string& tone,
                       const std::string& encoder) {
    // The .src.wav suffix keeps the source apart from the result, even when name itself ends in
    // .wav.
    const std::string wav = dir.file(name + ".src.wav");
    const std::string encoded = dir.file(name);
    // tone goes in unquoted because it holds sox options, several words; -R makes the dither
    // repeatable.
    mustRun("sox -R -n " + tone + " " + quote(wav) +
            " synth 1.37 sine 440 sine 1250 gain -6 dither -s 2>&1");
    mustRun(fillInOut(encoder, wav, encoded) + " 2>&1");
    return encoded;
}

std::string soxSamples(const std::string& wav) {
    // Messages are dropped so that only raw sample bytes are returned.
    return mustRun("sox " + quote(wav) + " -t raw - 2>/dev/null");
}

std::string fillInOut(const std::string& pattern, const std::string& in, const std::string& out) {
    std::string command;
    size_t at = 0;
    // One pass over the pattern, so an IN or OUT inside an inserted path is never replaced. The
    // match ignores word boundaries: capitals such as those in "MIN" would be replaced too.
    while (at < pattern.size()) {
        if (pattern.compare(at, 3, "OUT") == 0) {
            command += quote(out);
            at += 3;
        } else if (pattern.compare(at, 2, "IN") == 0) {
            command += quote(in);
            at += 2;
        } else {
            command += pattern[at++];
        }
    }
    return command;
}

std::string encodeOggTone(const TempDir& dir, const std::string& name, int rate, int channels,
                          double seconds, int quality) {
    // Each call takes the next stream serial, the first being 101, so files made in one process
    // differ in serial and don't depend on oggenc's random choice.
    static std::atomic<int> serial{100};
    const std::string wav = dir.file(name + ".wav");
    const std::string ogg = dir.file(name + ".ogg");
    makeTone(wav, rate, channels, 16, seconds);
    mustRun("oggenc -Q -q " + std::to_string(quality) + " -s " + std::to_string(++serial) + " -o " +
            quote(ogg) + " " + quote(wav));
    return ogg;
}

std::string sourceDir() {
    return SX_SOURCE_DIR;
}
std::string buildDir() {
    return SX_BUILD_DIR;
}
std::string libDir() {
    return std::string(SX_BUILD_DIR) + "/lib";
}
std::string cliPath() {
    return std::string(SX_BUILD_DIR) + "/bin/sxconvert";
}
std::string pythonPath() {
    return SX_PYTHON;
}

}  // namespace sxtest
