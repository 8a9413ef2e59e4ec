// The shell and user services of the Windows build, with plain types only,
// so the callers need not see <windows.h>.
#pragma once

#include <cstdint>
#include <string>

// Moves the file (a wide name) to the Recycle Bin: SHFileOperationW, FO_DELETE
// with FOF_ALLOWUNDO, without any dialog. True when the shell moved it.
bool win32RecycleFile(const char16_t* path);

// MessageBoxW without an owner, MB_ICONINFORMATION and OK; returns when it is
// closed (at once when no display is there).
void win32MessageBox(const char16_t* caption, const char16_t* text);

// The system's text for code (FormatMessageW, from the system, no inserts),
// without its final line break; empty when the system has none.
std::u16string win32SystemText(uint32_t code);
