// HRESULT-style status codes used inside the library: negative is failure.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT hr(uint32_t code) {
    return static_cast<HRESULT>(code);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = hr(0x80070057);
constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
constexpr HRESULT E_FILE_NOT_FOUND = hr(0x80070002);
constexpr HRESULT E_DISK_FULL = hr(0x80070070);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
// The Win32 "element not found" as an HRESULT.
constexpr HRESULT E_NOT_FOUND = hr(0x80070490);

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

// Codec layer (ACM) results: 0xC00E0000 | code.
constexpr HRESULT acmResult(uint32_t code) {
    return hr(0xC00E0000u | (code & 0xFFFFu));
}

// A POSIX errno as a Win32-facility code (0x8007xxxx).
constexpr HRESULT hresultFromErrno(int err) {
    return hr(0x80070000u | (static_cast<uint32_t>(err) & 0xFFFFu));
}

constexpr bool failed(HRESULT status) {
    return status < 0;
}
constexpr bool succeeded(HRESULT status) {
    return status >= 0;
}
