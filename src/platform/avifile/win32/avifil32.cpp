/*
 * Forwards each call to the system's AVIFile functions, casting plain pointers to its interface
 * pointers and back. It keeps no state: the caller owns the handles, calls init before openFile,
 * and balances it with exit after the file is released. Result codes pass through unchanged.
 */
#include "platform/avifile/win32/avifil32.h"

#include <windows.h>
// After windows.h, which it needs.
#include <vfw.h>

namespace avifil32 {

namespace {

// The system's WAVE and AVI file handlers.
constexpr CLSID kWaveHandler = {0x00020003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr CLSID kAviHandler = {0x00020000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

PAVISTREAM stream(void* handle) {
    return static_cast<PAVISTREAM>(handle);
}

}  // namespace

void init() {
    AVIFileInit();
}

void exit() {
    AVIFileExit();
}

int32_t openFile(const char16_t* name, bool wave, void** file) {
    PAVIFILE opened = nullptr;
    // A local copy, because AVIFileOpenW takes a pointer to a non-const class identifier. Naming
    // the handler keeps the system from choosing one itself.
    CLSID handler = wave ? kWaveHandler : kAviHandler;
    // wchar_t has 16 bits on Windows, so the cast leaves the text as it is.
    const HRESULT r = AVIFileOpenW(&opened, reinterpret_cast<const wchar_t*>(name),
                                   OF_READ | OF_SHARE_DENY_WRITE, &handler);
    *file = SUCCEEDED(r) ? opened : nullptr;
    return r;
}

int32_t getStream(void* file, uint32_t type, int32_t index, void** found) {
    PAVISTREAM opened = nullptr;
    const HRESULT r = AVIFileGetStream(static_cast<PAVIFILE>(file), &opened, type, index);
    *found = SUCCEEDED(r) ? opened : nullptr;
    return r;
}

void releaseFile(void* file) {
    AVIFileRelease(static_cast<PAVIFILE>(file));
}

int32_t readFormat(void* handle, int32_t position, void* format, int32_t* size) {
    // LONG and int32_t are distinct types of the same width, hence the local. size is read as well
    // as written, so it must not be null even when format is.
    LONG n = *size;
    const HRESULT r = AVIStreamReadFormat(stream(handle), position, format, &n);
    *size = n;
    return r;
}

int32_t read(void* handle, int32_t start, int32_t samples, void* buffer, int32_t bufferSize,
             int32_t* bytesRead, int32_t* samplesRead) {
    // Both counts are stored without a null check, also after a failure, so callers must pass both
    // pointers.
    LONG bytes = 0;
    LONG count = 0;
    const HRESULT r =
        AVIStreamRead(stream(handle), start, samples, buffer, bufferSize, &bytes, &count);
    *bytesRead = bytes;
    *samplesRead = count;
    return r;
}

int32_t start(void* handle) {
    return AVIStreamStart(stream(handle));
}

int32_t length(void* handle) {
    return AVIStreamLength(stream(handle));
}

uint32_t sampleSize(void* handle) {
    AVISTREAMINFOW info{};
    // A failed query gives 0, the same answer as for a stream whose samples vary in size.
    return SUCCEEDED(AVIStreamInfoW(stream(handle), &info, sizeof info)) ? info.dwSampleSize : 0;
}

void releaseStream(void* handle) {
    AVIStreamRelease(stream(handle));
}

}  // namespace avifil32
