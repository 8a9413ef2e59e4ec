// The kernel's file and text functions for util/ (FileWrapper, DualString,
// file_ops), with plain types only, so the callers need not see <windows.h>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// GetVersion() below 0x80000000: the Windows NT family, with wide file functions.
bool win32HasWideApi();

// CreateFileW on the wide name with FILE_SHARE_DELETE added to share, or
// CreateFileA on the ANSI name; FILE_ATTRIBUTE_NORMAL. Returns a C library
// descriptor (binary) over the handle, or -1 with *error from GetLastError.
int win32OpenFile(bool useWide, const char16_t* wide, const char* ansi, uint32_t access,
                  uint32_t share, uint32_t disposition, uint32_t* error);

// MoveFileExW or MoveFileExA, replacing an existing target; DeleteFileW or
// DeleteFileA. False with *error from GetLastError.
bool win32MoveFile(bool useWide, const char16_t* fromWide, const char* fromAnsi,
                   const char16_t* toWide, const char* toAnsi, uint32_t* error);
bool win32DeleteFile(bool useWide, const char16_t* wide, const char* ansi, uint32_t* error);
// GetFileAttributesW or GetFileAttributesA.
bool win32FileExists(bool useWide, const char16_t* wide, const char* ansi);

// MultiByteToWideChar and WideCharToMultiByte on CP_ACP, no flags, no default
// character, the whole zero-terminated text; the size asked first as a
// 16-bit count. 0 or GetLastError's code.
uint32_t win32WideFromAnsi(const char* ansi, std::u16string* wide);
uint32_t win32AnsiFromWide(const char16_t* wide, std::string* ansi);

// The errno a Win32 error code stands for (EIO when none).
int win32Errno(uint32_t error);
