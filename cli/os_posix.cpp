// The tool's system services on POSIX (os.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "os.h"

// Hands the program's arguments to toolMain and supplies, through POSIX calls, the services the
// tool runs on: single keys, waiting, stop signals and file operations. A Wakeup is a pipe: set
// writes a byte into one end, waitFor polls the other, and clear empties it. KeyMode,
// BrokenPipeAsError and the pair catchStops and releaseStops save a process-wide setting, change
// it and later put it back. The saved terminal and stop actions are single file-level variables,
// so KeyMode objects and catchStops calls must not be nested.
int main(int argc, char** argv) {
    return toolMain(argc, argv);
}

namespace os {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Slot i holds the action kStopSignals[i] had before catchStops, so both loops must use the same
// index for the same signal.
struct sigaction previousStops[std::size(kStopSignals)];
void (*stopHandler)() = nullptr;
bool stopsCaught = false;

void onStopSignal(int) {
    stopHandler();
}

termios savedTerminal;

}  // namespace

bool isTerminal(int fd) {
    return isatty(fd) != 0;
}

const char* standardOutputName() {
    return "/dev/stdout";
}

KeyMode::KeyMode() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        return;
    }
    termios raw = savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With VMIN and VTIME both 0, read returns at once when no key is waiting, so readKey gives
    // false instead of blocking.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

KeyMode::~KeyMode() {
    if (active_) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    }
}

bool readKey(char* key) {
    return read(STDIN_FILENO, key, 1) == 1;
}

Wakeup::Wakeup() {
    int ends[2];
    // Non-blocking ends keep set from hanging on a full pipe and let the loop in clear stop once
    // the pipe is empty.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    handle_ = ends[0];
    other_ = ends[1];
    ready_ = true;
}

Wakeup::~Wakeup() {
    if (ready_) {
        close(static_cast<int>(handle_));
        close(static_cast<int>(other_));
    }
}

void Wakeup::set() {
    const char c = 'w';
    // Once the pipe is full, the wake-up is there anyway.
    [[maybe_unused]] const ssize_t ignored = write(static_cast<int>(other_), &c, 1);
}

void Wakeup::clear() {
    char drained[256];
    while (read(static_cast<int>(handle_), drained, sizeof drained) > 0) {
    }
}

int waitFor(const Wakeup* first, const Wakeup* second, bool keys, int ms) {
    // poll leaves out a negative descriptor.
    pollfd fds[3] = {{first != nullptr ? static_cast<int>(first->handle()) : -1, POLLIN, 0},
                     {second != nullptr ? static_cast<int>(second->handle()) : -1, POLLIN, 0},
                     {keys ? STDIN_FILENO : -1, POLLIN, 0}};
    // A signal that interrupts poll also counts as a timeout, since SA_RESTART does not restart
    // poll; a byte already in a pipe is seen by the next call.
    if (poll(fds, 3, ms) <= 0) {
        return kTimeout;
    }
    return ((fds[0].revents & POLLIN) != 0 ? kFirst : 0) |
           ((fds[1].revents & POLLIN) != 0 ? kSecond : 0) |
           ((fds[2].revents & POLLIN) != 0 ? kKey : 0);
}

bool catchStops(void (*onStop)()) {
    // Set before any handler is installed: a signal may arrive right after the first sigaction,
    // and onStopSignal calls the pointer unchecked.
    stopHandler = onStop;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], nullptr, &previousStops[i]);
        // One ignored when the tool started (SIGHUP under nohup) stays so.
        if (previousStops[i].sa_handler != SIG_IGN) {
            sigaction(kStopSignals[i], &action, nullptr);
        }
    }
    stopsCaught = true;
    return true;
}

void releaseStops() {
    if (!stopsCaught) {
        return;
    }
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &previousStops[i], nullptr);
    }
    stopsCaught = false;
}

BrokenPipeAsError::BrokenPipeAsError() {
    static_assert(sizeof(struct sigaction) <= sizeof old_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    saved_ = sigaction(SIGPIPE, &ignore, reinterpret_cast<struct sigaction*>(old_)) == 0;
}

BrokenPipeAsError::~BrokenPipeAsError() {
    if (saved_) {
        sigaction(SIGPIPE, reinterpret_cast<struct sigaction*>(old_), nullptr);
    }
}

std::string linkFile(const std::string& target, const std::string& link) {
    // A relative link target is resolved from the link's own folder: a.wav linked from /tmp/x
    // would mean /tmp/x/a.wav.
    const std::string absolute = std::filesystem::absolute(target).string();
    unlink(link.c_str());  // one an earlier run left in the folder
    if (symlink(absolute.c_str(), link.c_str()) != 0) {
        return "cannot link " + target + " into a temporary folder: " + std::strerror(errno);
    }
    return "";
}

bool fileId(const std::string& path, FileId* id) {
    struct stat st {};
    // stat follows symbolic links, so a link and the file it points to get the same id.
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    *id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string makeTemporaryFolder(std::string* error) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sxconvert.XXXXXX";
    // mkdtemp fills in the six X in place, so on success pattern is the new folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) +
                 ": " + std::strerror(errno);
        return "";
    }
    return pattern;
}

}  // namespace os
