/*
 * Turns the untyped device and header pointers back into winmm's types and passes each call to the
 * matching system function, returning its result unchanged. Nothing is checked or kept here, so
 * the pointers must be valid on entry.
 */
#include "platform/waveout/win32/winmm.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <cstddef>

// The layout with 4-byte pointers: eight fields make 32 bytes, dwFlags follows four of them (16)
// and lpNext six (24). A 64-bit build stops here.
static_assert(sizeof(WAVEHDR) == 32 && offsetof(WAVEHDR, dwFlags) == 16 &&
              offsetof(WAVEHDR, lpNext) == 24);

namespace winmm {

namespace {

HWAVEOUT handle(void* device) {
    return static_cast<HWAVEOUT>(device);
}

WAVEHDR* header(void* h) {
    return static_cast<WAVEHDR*>(h);
}

}  // namespace

uint32_t open(void** device, const void* format, Proc proc, uintptr_t instance) {
    // Received in a local first, so that the caller gets null whenever the open fails.
    HWAVEOUT opened = nullptr;
    const MMRESULT r = waveOutOpen(&opened, WAVE_MAPPER, static_cast<const WAVEFORMATEX*>(format),
                                   reinterpret_cast<DWORD_PTR>(proc), instance, CALLBACK_FUNCTION);
    *device = r == MMSYSERR_NOERROR ? opened : nullptr;
    return r;
}

uint32_t prepare(void* device, void* h) {
    return waveOutPrepareHeader(handle(device), header(h), sizeof(WAVEHDR));
}

uint32_t unprepare(void* device, void* h) {
    return waveOutUnprepareHeader(handle(device), header(h), sizeof(WAVEHDR));
}

uint32_t write(void* device, void* h) {
    return waveOutWrite(handle(device), header(h), sizeof(WAVEHDR));
}

uint32_t pause(void* device) {
    return waveOutPause(handle(device));
}

uint32_t restart(void* device) {
    return waveOutRestart(handle(device));
}

uint32_t reset(void* device) {
    return waveOutReset(handle(device));
}

uint32_t close(void* device) {
    return waveOutClose(handle(device));
}

}  // namespace winmm
