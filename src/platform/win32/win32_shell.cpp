/*
 * Sends files to the Recycle Bin, shows a message box and fetches system error texts through
 * Windows calls, converting between char16_t and wchar_t at the edge.
 */
#include "platform/win32/win32_shell.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

// The pointer casts below depend on both types having the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace {

const wchar_t* wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text == nullptr ? u"" : text);
}

}  // namespace

bool win32RecycleFile(const char16_t* path) {
    // The shell takes a list of names, each terminated, ended by an empty one.
    std::wstring names(wide(path));
    if (names.empty()) {
        return false;
    }
    names.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = names.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    // A zero result alone is not enough: the operation may have been aborted, so the path must
    // also be gone. names reads here as the one path, up to its first NUL.
    return SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted &&
           GetFileAttributesW(names.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void win32MessageBox(const char16_t* caption, const char16_t* text) {
    MessageBoxW(nullptr, wide(text), wide(caption), MB_ICONINFORMATION | MB_OK);
}

std::u16string win32SystemText(uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (units > 0 && buffer != nullptr) {
        text.assign(reinterpret_cast<const char16_t*>(buffer), units);
    }
    // FormatMessageW allocated the buffer, so it is freed here; after a failure it is still null,
    // which LocalFree accepts.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) {
        text.pop_back();
    }
    return text;
}
