// The tool's system services on Windows (os.h). The program's manifest
// (cli/sxconvert.manifest) makes UTF-8 its ANSI code page, so the C library's
// narrow file calls take the tool's UTF-8 names; the arguments come from the
// wide command line.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os.h"

namespace {

std::wstring wide(const std::string& text) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        units);
    return result;
}

std::string narrow(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

// The system's text for an error code, without its line end.
std::string systemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result = units > 0 ? narrow(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) {
        result.pop_back();
    }
    return result;
}

// The standard handles as the tool started: the console writer below
// replaces those of output and error.
HANDLE startHandles[3];

HANDLE standardHandle(int fd) {
    return startHandles[fd];
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// The C library writes to a console a character at a time, which splits
// the bytes of a UTF-8 character. Where standard output or error is the
// console, it writes into a pipe instead, and a thread gives the console
// whole characters as UTF-16 (WriteConsoleW), in the order written.
class ConsoleWriter {
  public:
    void start() {
        const bool out = isConsole(startHandles[1]);
        const bool error = isConsole(startHandles[2]);
        console_ = out ? startHandles[1] : startHandles[2];
        HANDLE writeEnd = nullptr;
        if ((!out && !error) || !CreatePipe(&read_, &writeEnd, nullptr, 0)) {
            return;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY);
        thread_ = CreateThread(nullptr, 0, pump, this, 0, nullptr);
        if (fd < 0 || thread_ == nullptr) {
            CloseHandle(read_);
            if (fd < 0) {
                CloseHandle(writeEnd);
            } else {
                _close(fd);
            }
            return;
        }
        if (out) {
            _dup2(fd, 1);
            std::setvbuf(stdout, nullptr, _IONBF, 0);
        }
        if (error) {
            _dup2(fd, 2);
            std::setvbuf(stderr, nullptr, _IONBF, 0);
        }
        _close(fd);
    }

    // Writes what is still in the pipe.
    void finish() {
        if (thread_ == nullptr) {
            return;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = _open("NUL", _O_WRONLY | _O_BINARY);
        _dup2(null, 1);
        _dup2(null, 2);
        _close(null);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(read_);
        thread_ = nullptr;
    }

  private:
    static DWORD WINAPI pump(void* self) {
        static_cast<ConsoleWriter*>(self)->copy();
        return 0;
    }

    void copy() {
        std::string pending;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending.append(buffer, got);
            // Up to the last whole character.
            size_t whole = pending.size();
            for (size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
                const unsigned char c = static_cast<unsigned char>(pending[pending.size() - back]);
                if ((c & 0xC0) == 0xC0) {
                    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                    whole = length > back ? pending.size() - back : pending.size();
                    break;
                }
                if ((c & 0x80) == 0) {
                    break;
                }
            }
            show(pending.substr(0, whole));
            pending.erase(0, whole);
        }
        show(pending);
    }

    void show(const std::string& text) {
        if (text.empty()) {
            return;
        }
        const std::wstring units = wide(text);
        DWORD written = 0;
        WriteConsoleW(console_, units.data(), static_cast<DWORD>(units.size()), &written, nullptr);
    }

    HANDLE console_ = nullptr;
    HANDLE read_ = nullptr;
    HANDLE thread_ = nullptr;
};

ConsoleWriter consoleWriter;

void (*stopHandler)() = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    stopHandler();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: the tool gets the time the
        // system gives to cancel and clean up, and exits on its own.
        Sleep(5000);
    }
    return TRUE;
}

DWORD savedInputMode = 0;

}  // namespace

// Arguments from the wide command line, as UTF-8; binary standard streams,
// so that what the tool reads and writes is the same bytes as on POSIX; text
// on the console as UTF-16.
extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) {
        texts.push_back(narrow(argv[i]));
    }
    std::vector<char*> arguments;
    for (std::string& text : texts) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    _fmode = _O_BINARY;
    for (int fd = 0; fd < 3; ++fd) {
        _setmode(fd, _O_BINARY);
    }
    // Copies: the C library closes a handle it replaces.
    const DWORD kinds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE given = GetStdHandle(kinds[fd]);
        if (!DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &startHandles[fd], 0,
                             FALSE, DUPLICATE_SAME_ACCESS)) {
            startHandles[fd] = given;
        }
    }
    consoleWriter.start();
    const int status = toolMain(argc, arguments.data());
    consoleWriter.finish();
    return status;
}

namespace os {

bool isTerminal(int fd) {
    // A console; the C library also counts the NUL device.
    return isConsole(standardHandle(fd));
}

const char* standardOutputName() {
    return nullptr;
}

KeyMode::KeyMode() {
    const HANDLE input = standardHandle(0);
    if (!GetConsoleMode(input, &savedInputMode)) {
        return;
    }
    const DWORD keys = savedInputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    active_ = SetConsoleMode(input, keys) != 0;
}

KeyMode::~KeyMode() {
    if (active_) {
        SetConsoleMode(standardHandle(0), savedInputMode);
    }
}

bool readKey(char* key) {
    const HANDLE input = standardHandle(0);
    DWORD waiting = 0;
    // Every event is read, so that mouse and focus events do not keep the
    // console's handle signalled.
    while (GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0) {
            return false;
        }
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        if (record.EventType == KEY_EVENT && k.bKeyDown && k.uChar.UnicodeChar != 0 &&
            k.uChar.UnicodeChar < 0x80) {
            *key = static_cast<char>(k.uChar.UnicodeChar);
            return true;
        }
    }
    return false;
}

Wakeup::Wakeup() {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        errno = ENOMEM;
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(event);
    ready_ = true;
}

Wakeup::~Wakeup() {
    if (ready_) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

void Wakeup::set() {
    SetEvent(reinterpret_cast<HANDLE>(handle_));
}

void Wakeup::clear() {
    ResetEvent(reinterpret_cast<HANDLE>(handle_));
}

int waitFor(const Wakeup* first, const Wakeup* second, bool keys, int ms) {
    HANDLE handles[3];
    int bits[3];
    DWORD count = 0;
    const auto add = [&](HANDLE handle, int bit) {
        handles[count] = handle;
        bits[count++] = bit;
    };
    if (first != nullptr) {
        add(reinterpret_cast<HANDLE>(first->handle()), kFirst);
    }
    if (second != nullptr) {
        add(reinterpret_cast<HANDLE>(second->handle()), kSecond);
    }
    if (keys) {
        add(standardHandle(0), kKey);
    }
    if (count == 0) {
        Sleep(static_cast<DWORD>(ms));
        return kTimeout;
    }
    if (WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(ms)) >=
        WAIT_OBJECT_0 + count) {
        return kTimeout;
    }
    int ready = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0) {
            ready |= bits[i];
        }
    }
    return ready;
}

bool catchStops(void (*onStop)()) {
    stopHandler = onStop;
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

void releaseStops() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

// Windows has no signal for a closed pipe: the write fails.
BrokenPipeAsError::BrokenPipeAsError() = default;
BrokenPipeAsError::~BrokenPipeAsError() = default;

std::string linkFile(const std::string& target, const std::string& link) {
    // A symbolic link needs a privilege users lack: a hard link, or a copy
    // where the folders are on different volumes.
    const std::wstring from = wide(target);
    const std::wstring to = wide(link);
    DeleteFileW(to.c_str());  // one an earlier run left in the folder
    if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr) ||
        CopyFileW(from.c_str(), to.c_str(), TRUE)) {
        return "";
    }
    return "cannot link " + target + " into a temporary folder: " + systemText(GetLastError());
}

bool fileId(const std::string& path, FileId* id) {
    const HANDLE file =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (known) {
        *id = FileId{info.dwVolumeSerialNumber,
                     static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    }
    return known;
}

bool replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND     ? ENOENT
            : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                               : EIO;
    return false;
}

std::string makeTemporaryFolder(std::string* error) {
    wchar_t base[MAX_PATH + 1];
    const DWORD units = GetTempPathW(MAX_PATH + 1, base);
    if (units == 0 || units > MAX_PATH) {
        *error = "cannot find the temporary folder: " + systemText(GetLastError());
        return "";
    }
    std::string folder = narrow(base);
    for (char& c : folder) {
        c = c == '\\' ? '/' : c;
    }
    if (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    // A new name each try: the process, the time and a counter.
    DWORD last = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "/sxconvert.%lx%lx%x",
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetTickCount()), attempt);
        const std::string path = folder + name;
        if (CreateDirectoryW(wide(path).c_str(), nullptr)) {
            return path;
        }
        last = GetLastError();
        if (last != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    *error = "cannot make a temporary folder in " + folder + ": " + systemText(last);
    return "";
}

}  // namespace os
