// The system's wave output (winmm) with plain types, so the callers need not
// see <windows.h>. A header is the caller's WAVEHDR, whose layout is the
// system's; results are the system's MMRESULTs.
#pragma once

#include <cstdint>

namespace winmm {

// The device callback, the system's calling convention: called on the
// system's thread, or on the caller's inside reset and close, with the
// instance given to open and the message's first parameter (the header of
// WOM_DONE).
using Proc = void(__stdcall*)(void* device, uint32_t message, uintptr_t instance, uintptr_t param1,
                              uintptr_t param2);

// waveOutOpen on WAVE_MAPPER for PCM in format (a WAVEFORMATEX) with the
// callback function proc.
uint32_t open(void** device, const void* format, Proc proc, uintptr_t instance);
uint32_t prepare(void* device, void* header);
uint32_t unprepare(void* device, void* header);
uint32_t write(void* device, void* header);
uint32_t pause(void* device);
uint32_t restart(void* device);
uint32_t reset(void* device);
uint32_t close(void* device);

}  // namespace winmm
