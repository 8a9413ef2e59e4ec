// The POSIX calls of platform/win32/posix/ on the Win32 API.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "dlfcn.h"
#include "platform/win32/win32_file.h"
#include "sx_posix.h"
#include "sys/stat.h"
#include "unistd.h"

namespace {

// Kept per thread, so one thread's failure never replaces the text another is reading through
// dlerror.
thread_local std::string lastError;
// Holds the characters dli_fname points at after dladdr returns; a local string would leave that
// pointer dangling.
thread_local std::string moduleName;

// The conversion's error code is dropped: when it fails, wide is left untouched and the result is
// an empty string.
std::wstring wideFromAnsi(const char* text) {
    std::u16string wide;
    win32WideFromAnsi(text, &wide);
    return std::wstring(wide.begin(), wide.end());
}

std::string ansiFromWide(const wchar_t* text) {
    std::string ansi;
    win32AnsiFromWide(reinterpret_cast<const char16_t*>(text), &ansi);
    return ansi;
}

void setErrnoFromLastError() {
    errno = win32Errno(GetLastError());
}

// Moves count bytes at offset through ReadFile or WriteFile and puts the file
// position back where it was.
template <typename Transfer>
ssize_t atOffset(int fd, int64_t offset, Transfer transfer) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    LARGE_INTEGER zero{}, was{}, at{};
    at.QuadPart = offset;
    if (!SetFilePointerEx(handle, zero, &was, FILE_CURRENT) ||
        !SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) {
        setErrnoFromLastError();
        return -1;
    }
    DWORD moved = 0;
    const BOOL ok = transfer(handle, &moved);
    // Taken before the position is restored, because that call may set a last error of its own.
    const DWORD error = GetLastError();
    SetFilePointerEx(handle, was, nullptr, FILE_BEGIN);
    // End of file is no failure: the result is then moved, 0 when nothing was transferred, as
    // pread reports it.
    if (!ok && error != ERROR_HANDLE_EOF) {
        SetLastError(error);
        setErrnoFromLastError();
        return -1;
    }
    return static_cast<ssize_t>(moved);
}

// ReadFile and WriteFile count in a DWORD, so a bare cast would turn 0x100000010 into 16. Larger
// requests are capped at 1 GiB and come back as a short count, so callers must loop.
DWORD chunk(size_t count) {
    return count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
}

}  // namespace

extern "C" {

void* dlopen(const char* file, int) {
    std::wstring name = wideFromAnsi(file == nullptr ? "" : file);
    for (wchar_t& c : name) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    // No dialog when a dependency is missing.
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(name.c_str());
    // The error mode belongs to the whole process, so the earlier one is put back at once.
    SetErrorMode(mode);
    if (module == nullptr) {
        lastError = std::string(file == nullptr ? "" : file) + ": the module does not load";
    }
    return reinterpret_cast<void*>(module);
}

void* dlsym(void* module, const char* name) {
    HMODULE from = static_cast<HMODULE>(module);
    // RTLD_DEFAULT is null, so a null module lands here. GetModuleHandleW adds no reference, so
    // none is released.
    if (module == RTLD_DEFAULT) {
        from = GetModuleHandleW(L"sxconvert.dll");
        if (from == nullptr) {
            from = GetModuleHandleW(nullptr);
        }
    }
    void* symbol = reinterpret_cast<void*>(GetProcAddress(from, name));
    if (symbol == nullptr) {
        lastError = std::string(name) + ": no such export";
    }
    return symbol;
}

int dlclose(void* module) {
    return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : -1;
}

const char* dlerror(void) {
    return lastError.empty() ? nullptr : lastError.c_str();
}

// 1 is success and 0 failure, the reverse of dlclose; info is written only on success.
int dladdr(const void* address, Dl_info* info) {
    HMODULE module = nullptr;
    // The address finds the module that contains it, and the unchanged count means no FreeLibrary
    // is owed.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        return 0;
    }
    std::wstring path(32768, L'\0');
    const DWORD units = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    // A name that does not fit comes back cut, with the buffer's size as the count, so that case
    // fails too.
    if (units == 0 || units >= path.size()) {
        return 0;
    }
    path.resize(units);
    moduleName = ansiFromWide(path.c_str());
    for (char& c : moduleName) {
        if (c == '\\') {
            c = '/';
        }
    }
    *info = Dl_info{moduleName.c_str(), module, nullptr, nullptr};
    return 1;
}

char* realpath(const char* path, char* resolved) {
    wchar_t* full = _wfullpath(nullptr, wideFromAnsi(path).c_str(), 0);
    // _wfullpath only works on the text; the attribute query is what makes a missing file fail, as
    // realpath must.
    if (full == nullptr || GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) {
        free(full);
        errno = ENOENT;
        return nullptr;
    }
    std::string text = ansiFromWide(full);
    free(full);
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (resolved == nullptr) {
        resolved = static_cast<char*>(malloc(text.size() + 1));
        if (resolved == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
    } else if (text.size() >= PATH_MAX) {
        // The caller's buffer is taken to hold PATH_MAX bytes with the NUL, so a text of exactly
        // PATH_MAX is already too long.
        errno = ENAMETOOLONG;
        return nullptr;
    }
    memcpy(resolved, text.c_str(), text.size() + 1);
    return resolved;
}

int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr) {
        return 0;
    }
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

ssize_t readlink(const char*, char*, size_t) {
    errno = EINVAL;
    return -1;
}

ssize_t copy_file_range(int, off64_t*, int, off64_t*, size_t, unsigned) {
    errno = ENOSYS;
    return -1;
}

ssize_t pread(int fd, void* buffer, size_t count, off64_t offset) {
    return atOffset(fd, offset, [&](HANDLE handle, DWORD* moved) {
        return ReadFile(handle, buffer, chunk(count), moved, nullptr);
    });
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off64_t offset) {
    return atOffset(fd, offset, [&](HANDLE handle, DWORD* moved) {
        return WriteFile(handle, buffer, chunk(count), moved, nullptr);
    });
}

int fsync(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (!FlushFileBuffers(handle)) {
        setErrnoFromLastError();
        return -1;
    }
    return 0;
}

int fchown(int, unsigned, unsigned) {
    return 0;
}

int fchmod(int fd, unsigned mode) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // The whole record is read first and written back below, so the file times go back as they
    // were.
    FILE_BASIC_INFO basic{};
    if (handle == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        errno = EBADF;
        return -1;
    }
    // 0644 contains _S_IWRITE (0200) and clears the read-only attribute; 0444 does not and sets
    // it.
    if ((mode & _S_IWRITE) != 0) {
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    } else {
        basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    }
    // Zero attributes tell the call to leave them unchanged. A file with only the read-only
    // attribute ends at 0 once made writable, so NORMAL is written to make the change take effect.
    if (basic.FileAttributes == 0) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
        setErrnoFromLastError();
        return -1;
    }
    return 0;
}

}  // extern "C"
