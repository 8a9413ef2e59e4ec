// The services of the operating system the tool uses beyond the C and C++
// libraries: its arguments, the terminal, stop requests, waiting, links and
// file identity, temporary folders. os_posix.cpp and os_win32.cpp give them
// the same behaviour. Text and file names are UTF-8 on both.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>

// The tool's entry point, called by the system's main with UTF-8 arguments.
int toolMain(int argc, char** argv);

namespace os {

// The file names of the library and of the MP3 encoder library it loads.
#ifdef _WIN32
constexpr const char* kLibraryFile = "sxconvert.dll";
constexpr const char* kEncoderFile = "lame_enc.dll";
#else
constexpr const char* kLibraryFile = "libsxconvert.so";
constexpr const char* kEncoderFile = "lame_enc.so";
#endif

// A path for std::filesystem from a UTF-8 name, and back.
inline std::filesystem::path fsPath(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Whether descriptor fd (0, 1 or 2) is an interactive terminal.
bool isTerminal(int fd);

// A name through which the tool's standard output can be opened as a file;
// null when the system has none.
const char* standardOutputName();

// Single keys without echo on the terminal of standard input for the life of
// the object; active() is false when standard input is no terminal.
class KeyMode {
  public:
    KeyMode();
    ~KeyMode();
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;
    bool active() const { return active_; }

  private:
    bool active_ = false;
};

// One key typed on the terminal (in key mode); false when none is waiting.
bool readKey(char* key);

// A wake-up one thread (or a stop handler) sets and another waits for. It
// stays set until cleared.
class Wakeup {
  public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    bool ready() const { return ready_; }
    // Safe in a signal handler.
    void set();
    void clear();
    intptr_t handle() const { return handle_; }

  private:
    bool ready_ = false;
    intptr_t handle_ = -1;
    intptr_t other_ = -1;
};

enum Waited { kTimeout = 0, kFirst = 1, kSecond = 2, kKey = 4 };
// Waits up to ms milliseconds for either wake-up (each may be null) or, with
// keys, a key on the terminal; the ready ones as Waited bits.
int waitFor(const Wakeup* first, const Wakeup* second, bool keys, int ms);

// Calls onStop for every request to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT;
// Ctrl-C, Ctrl-Break, closing the console) until releaseStops(). A request
// ignored when the tool started stays ignored. False when it cannot.
bool catchStops(void (*onStop)());
void releaseStops();

// While it lives, a write to a closed pipe fails with an error instead of
// ending the tool.
class BrokenPipeAsError {
  public:
    BrokenPipeAsError();
    ~BrokenPipeAsError();
    BrokenPipeAsError(const BrokenPipeAsError&) = delete;
    BrokenPipeAsError& operator=(const BrokenPipeAsError&) = delete;

  private:
    bool saved_ = false;
    char old_[256] = {};
};

// Gives the file target the second name link (a symbolic link, or where the
// system has none for users, a hard link or a copy); "" or why it failed.
std::string linkFile(const std::string& target, const std::string& link);

// The file a name leads to (through links), as its volume and its number
// there; false when there is no such file.
struct FileId {
    uint64_t volume = 0;
    uint64_t number = 0;
    auto operator<=>(const FileId&) const = default;
};
bool fileId(const std::string& path, FileId* id);

// Whether two names lead to one file.
inline bool sameFile(const std::string& a, const std::string& b) {
    FileId first, second;
    return fileId(a, &first) && fileId(b, &second) && first == second;
}

// Replaces to with from in one step; false with errno set when it cannot.
bool replaceFile(const std::string& from, const std::string& to);

// Makes a new private folder under the system's temporary folder; its path,
// or "" with *error set.
std::string makeTemporaryFolder(std::string* error);

}  // namespace os
