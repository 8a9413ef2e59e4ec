// HRESULT-style status codes used inside the library: negative is failure.
#pragma once

#include <cstdint>

#include "sxconvert.h"

using HRESULT = int32_t;

constexpr HRESULT hr(uint32_t code) {
    return static_cast<HRESULT>(code);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = hr(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);

// Win32 errors as HRESULTs (0x8007xxxx).
constexpr HRESULT hresultFromWin32(uint32_t error) {
    return hr(0x80070000u | (error & 0xFFFFu));
}
constexpr HRESULT E_FILE_NOT_FOUND = hresultFromWin32(2);
constexpr HRESULT E_PATH_NOT_FOUND = hresultFromWin32(3);
constexpr HRESULT E_TOO_MANY_OPEN_FILES = hresultFromWin32(4);
constexpr HRESULT E_ACCESSDENIED = hresultFromWin32(5);
constexpr HRESULT E_WRITE_PROTECT = hresultFromWin32(19);
constexpr HRESULT E_WRITE_FAULT = hresultFromWin32(29);
constexpr HRESULT E_READ_FAULT = hresultFromWin32(30);
constexpr HRESULT E_FILE_EXISTS = hresultFromWin32(80);
constexpr HRESULT E_DISK_FULL = hresultFromWin32(112);
constexpr HRESULT E_FILENAME_TOO_LONG = hresultFromWin32(206);
// The Win32 "element not found".
constexpr HRESULT E_NOT_FOUND = hresultFromWin32(1168);

// Windows Media codes.
constexpr HRESULT NS_E_FILE_WRITE = hr(0xC00D0018);
constexpr HRESULT NS_E_FILE_READ = hr(0xC00D0019);
constexpr HRESULT NS_E_FILE_NOT_FOUND = hr(0xC00D001A);
constexpr HRESULT NS_E_FILE_OPEN_FAILED = hr(0xC00D001D);
constexpr HRESULT NS_E_INVALID_REQUEST = hr(0xC00D002B);
constexpr HRESULT NS_E_INVALID_DATA = hr(0xC00D002F);
constexpr HRESULT NS_E_SDK_BUFFERTOOSMALL = hr(0xC00D07F0);
constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = hr(0xC00D0BB8);
constexpr HRESULT NS_E_AUDIO_CODEC_NOT_INSTALLED = hr(0xC00D0BC2);
constexpr HRESULT NS_E_AUDIO_CODEC_ERROR = hr(0xC00D0BC3);
constexpr HRESULT NS_E_VIDEO_CODEC_NOT_INSTALLED = hr(0xC00D0BC4);
constexpr HRESULT NS_E_INVALID_PROFILE = hr(0xC00D0BC6);
constexpr HRESULT NS_E_ATTRIBUTE_READ_ONLY = hr(0xC00D0BD6);

// The AVI file layer's results.
constexpr HRESULT AVIERR_UNSUPPORTED = hr(0x80044065);
constexpr HRESULT AVIERR_BADFORMAT = hr(0x80044066);
constexpr HRESULT AVIERR_MEMORY = hr(0x80044067);
constexpr HRESULT AVIERR_BADPARAM = hr(0x8004406A);
constexpr HRESULT AVIERR_FILEREAD = hr(0x8004406D);
constexpr HRESULT AVIERR_FILEOPEN = hr(0x8004406F);
constexpr HRESULT AVIERR_NODATA = hr(0x80044073);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = hr(0x80044074);

// This library's own codes (SX_E_*) are in the public header.

// Codec layer (ACM) results: 0xC00E0000 | code.
constexpr HRESULT acmResult(uint32_t code) {
    return hr(0xC00E0000u | (code & 0xFFFFu));
}

// What a failing file call was doing; EIO means a read fault or a write fault.
enum class FileAccess { Read, Write };

// A POSIX errno as the library's code: ENOSPC, EFBIG and EDQUOT the full disk,
// EACCES, EPERM and EISDIR access denied, ENOENT file not found, ENOTDIR path
// not found, EIO a read or write fault, EROFS write protection, ENAMETOOLONG,
// EMFILE and ENFILE, EEXIST, ENOMEM; every other value (0 too) E_FAIL.
HRESULT hresultFromErrno(int err, FileAccess access = FileAccess::Write);
// The errno that maps to a 0x8007xxxx code (for a fault: EIO); 0 when none.
int errnoFromHresult(HRESULT code);

constexpr bool failed(HRESULT status) {
    return status < 0;
}
constexpr bool succeeded(HRESULT status) {
    return status >= 0;
}
