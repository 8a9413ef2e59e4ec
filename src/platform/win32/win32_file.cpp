/*
 * Opens, renames, deletes and probes files and converts text between UTF-16 and the ANSI code
 * page, all through kernel calls. The file functions take both forms of a name and use the one
 * useWide picks. Those with an error parameter write a Win32 code to it only on failure, and
 * win32Errno maps such codes to errno values. A wide open shares deletion, and win32MoveFile
 * builds on that: when a plain replace is denied, it moves the open target aside first.
 */
#include "platform/win32/win32_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

// Reads the same UTF-16 units through the other type; wchar_t is 16 bits on Windows.
const wchar_t* wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// A rename that replaces a target which handles of this process hold open
// (each shares deletion, as every FileWrapper does): the target is renamed
// aside, the file takes its name, and the old one is deleted once its last
// handle closes. When the second step fails the target gets its name back.
bool renameOverOpenTarget(const wchar_t* from, const wchar_t* to) {
    // The process id and the counter keep aside names apart between processes and threads: a
    // target a.wma gives a.wma.sx~old-1234-0, then a.wma.sx~old-1234-1. The name stays in the
    // target's folder, so the step is a plain rename.
    static std::atomic<unsigned> serial{0};
    const std::wstring aside = std::wstring(to) + L".sx~old-" +
                               std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(serial++);
    if (!MoveFileExW(to, aside.c_str(), 0)) {
        return false;
    }
    if (!MoveFileExW(from, to, 0)) {
        // Saved over the move back, so win32MoveFile reports why the replacement failed.
        const DWORD error = GetLastError();
        MoveFileExW(aside.c_str(), to, 0);
        SetLastError(error);
        return false;
    }
    // The new file is in place by now, so a failed delete does not change the result.
    DeleteFileW(aside.c_str());
    return true;
}

}  // namespace

bool win32HasWideApi() {
    return GetVersion() < 0x80000000u;
}

int win32OpenFile(bool useWide, const char16_t* wideName, const char* ansiName, uint32_t access,
                  uint32_t share, uint32_t disposition, uint32_t* error) {
    const HANDLE handle = useWide
                              ? CreateFileW(wide(wideName), access, share | FILE_SHARE_DELETE,
                                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)
                              : CreateFileA(ansiName, access, share, nullptr, disposition,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return -1;
    }
    const bool reading = (access & GENERIC_READ) != 0;
    const bool writing = (access & GENERIC_WRITE) != 0;
    const int mode = _O_BINARY | (reading && writing ? _O_RDWR : writing ? _O_WRONLY : _O_RDONLY);
    // From here the descriptor owns the handle, and closing it closes both. On failure the handle
    // is still this function's and is closed below.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), mode);
    // The C library reports through errno, not GetLastError, so a code is chosen here; win32Errno
    // maps it to EMFILE.
    if (fd < 0) {
        *error = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(handle);
    }
    return fd;
}

bool win32MoveFile(bool useWide, const char16_t* fromWide, const char* fromAnsi,
                   const char16_t* toWide, const char* toAnsi, uint32_t* error) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
    BOOL moved = useWide ? MoveFileExW(wide(fromWide), wide(toWide), flags)
                         : MoveFileExA(fromAnsi, toAnsi, flags);
    // ERROR_ACCESS_DENIED is what replacing an open target gives. Only the wide open adds shared
    // deletion, so the ANSI path has no such second try.
    if (!moved && useWide && GetLastError() == ERROR_ACCESS_DENIED) {
        moved = renameOverOpenTarget(wide(fromWide), wide(toWide));
    }
    if (!moved) {
        *error = GetLastError();
    }
    return moved != FALSE;
}

bool win32DeleteFile(bool useWide, const char16_t* wideName, const char* ansiName,
                     uint32_t* error) {
    const BOOL deleted = useWide ? DeleteFileW(wide(wideName)) : DeleteFileA(ansiName);
    if (!deleted) {
        *error = GetLastError();
    }
    return deleted != FALSE;
}

bool win32FileExists(bool useWide, const char16_t* wideName, const char* ansiName) {
    const DWORD attributes =
        useWide ? GetFileAttributesW(wide(wideName)) : GetFileAttributesA(ansiName);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

uint32_t win32WideFromAnsi(const char* ansi, std::u16string* target) {
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    // The count includes the NUL, so an empty text gives 1 and the longest accepted one has 65534
    // units. Zero means failure.
    if (units <= 0 || units > 0xFFFF) {
        return units <= 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    }
    std::wstring text(static_cast<size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, text.data(), units) != units) {
        return GetLastError();
    }
    // Assigned without the NUL, and only after both calls succeeded, so a failure leaves target as
    // it was.
    target->assign(reinterpret_cast<const char16_t*>(text.data()), static_cast<size_t>(units - 1));
    return 0;
}

uint32_t win32AnsiFromWide(const char16_t* wideText, std::string* target) {
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, wide(wideText), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || bytes > 0xFFFF) {
        return bytes <= 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    }
    std::string text(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, wide(wideText), -1, text.data(), bytes, nullptr, nullptr) !=
        bytes) {
        return GetLastError();
    }
    text.resize(static_cast<size_t>(bytes - 1));
    *target = std::move(text);
    return 0;
}

int win32Errno(uint32_t error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        case ERROR_PATH_NOT_FOUND:
            return ENOTDIR;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}
