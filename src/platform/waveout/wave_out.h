// The wave-output layer: an output device that plays queued buffers on a
// thread of its own and reports each finished buffer to a callback.
//
// A buffer is a WAVEHDR the caller owns: prepare it, write it, and once the
// callback got WOM_DONE for it, unprepare and free it. The callback runs on
// the device's thread and must not call the functions here; it is never
// called after waveOutReset or waveOutClose have returned (except the
// WOM_CLOSE that waveOutClose itself sends before returning).
#pragma once

#include <cstdint>

#include "platform/waveout/audio_sink.h"
#include "sxconvert.h"
#include "util/mmresult.h"

class WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// The default output.
constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
// waveOutOpen flags.
constexpr uint32_t CALLBACK_NULL = 0x00000000u;
constexpr uint32_t CALLBACK_FUNCTION = 0x00030000u;

// Callback messages.
constexpr uint32_t WOM_OPEN = 0x3BB;
constexpr uint32_t WOM_CLOSE = 0x3BC;
constexpr uint32_t WOM_DONE = 0x3BD;

// WAVEHDR.dwFlags bits.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEHDR {
    uint8_t* lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded;
    uintptr_t dwUser;
    uint32_t dwFlags;
    uint32_t dwLoops;
    WAVEHDR* lpNext;
    uintptr_t reserved;
};

// callback(device, message, instance, param1 = the WAVEHDR for WOM_DONE, param2).
using WaveOutProc = void (*)(HWAVEOUT device, uint32_t message, uintptr_t instance,
                             uintptr_t param1, uintptr_t param2);

// Opens the output named by the settings SXCONVERT_AUDIO_DRIVER (libout123
// module names, comma-separated; unset: libout123's own order) and
// SXCONVERT_AUDIO_DEVICE (the module's device; unset: its default) for PCM
// in `format`. deviceId must be WAVE_MAPPER or 0; callback is a WaveOutProc
// (CALLBACK_FUNCTION) or 0 (CALLBACK_NULL). MMSYSERR_NODRIVER when there is
// no output, WAVERR_BADFORMAT when the format is not PCM it can play.
MMRESULT waveOutOpen(HWAVEOUT* device, uint32_t deviceId, const WAVEFORMATEX* format,
                     uintptr_t callback, uintptr_t instance, uint32_t flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize);
// WAVERR_STILLPLAYING while the device holds the buffer.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize);
// Queues a prepared buffer behind those the device holds.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize);
// Stops playing; what the output holds is played first, so it does not
// starve. Returns at once.
MMRESULT waveOutPause(HWAVEOUT device);
// Plays again after waveOutPause.
MMRESULT waveOutRestart(HWAVEOUT device);
// Stops at once: the output drops what it holds and every queued buffer is
// reported done before this returns.
MMRESULT waveOutReset(HWAVEOUT device);
// Plays what the output holds to the end and closes the device;
// WAVERR_STILLPLAYING, changing nothing, while buffers are queued.
MMRESULT waveOutClose(HWAVEOUT device);

// How many buffers a caller hands a new device before the first one is done
// with, so that none of its audio is followed by a gap: 1 for the stand-in,
// whose output waits for the next buffer; more for the system's (the Windows
// build), which plays silence as soon as it has run dry.
extern const int32_t waveOutStartBuffers;

// Replaces the sink that waveOutOpen creates (null: the system's); returns
// the previous factory. For tests of the stand-in.
AudioSinkFactory setAudioSinkFactory(AudioSinkFactory factory);
