/*
 * Asks Windows directly through the wide calls, apart from the library's own file functions,
 * recasting between char16_t and wchar_t, which are both 16 bits wide there.
 */
#include "win32_probe.h"

#include <windows.h>

namespace win32probe {
namespace {

// The result points into text and is good only while text lives; a temporary lasts until the end
// of the calling statement.
const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

unsigned codePage() {
    return GetACP();
}

std::u16string temporaryFolder() {
    wchar_t base[MAX_PATH];
    const DWORD units = GetTempPathW(MAX_PATH, base);
    // units leaves out the terminating null.
    return std::u16string(reinterpret_cast<const char16_t*>(base), units);
}

bool makeFolder(const std::u16string& path) {
    // A folder left by an earlier run is accepted.
    return CreateDirectoryW(wide(path), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void removeFolder(const std::u16string& path) {
    RemoveDirectoryW(wide(path));
}

void removeFile(const std::u16string& path) {
    DeleteFileW(wide(path));
}

bool exists(const std::u16string& path) {
    return GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::u16string> list(const std::u16string& folder) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide(folder + u"*"), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileW has already filled in the first name, so it is stored before the next is
    // asked for.
    do {
        names.emplace_back(reinterpret_cast<const char16_t*>(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

}  // namespace win32probe
