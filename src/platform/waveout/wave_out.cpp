/*
 * Checks the arguments of the waveOut calls and hands the work to the WaveOutDevice behind the
 * handle. Opening takes a sink from the current factory, opens it for the format, and only then
 * creates and starts the device that owns it. Closing deletes the device once it has agreed to
 * close, so a handle is dead after a successful waveOutClose. The sink factory is the only state
 * that the calls share, and it is atomic.
 */
#include "platform/waveout/wave_out.h"

#include <atomic>
#include <new>

#include "platform/waveout/out123_sink.h"
#include "platform/waveout/wave_out_device.h"
#include "util/wave_header.h"

namespace {

std::unique_ptr<AudioSink> makeSystemSink() {
    return std::make_unique<Out123Sink>();
}

std::atomic<AudioSinkFactory> sinkFactory{&makeSystemSink};

bool playablePcm(const WAVEFORMATEX& format) {
    const uint16_t bits = format.wBitsPerSample;
    // The block size must match the other fields: 2 channels of 24 bits need 2 * 24 / 8 = 6 bytes
    // a frame.
    return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels > 0 &&
           format.nSamplesPerSec > 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
           format.nBlockAlign == format.nChannels * bits / 8;
}

// A null lpData passes only with a length of zero. A headerSize above the struct's own size is
// accepted.
bool validHeader(const WAVEHDR* header, uint32_t headerSize) {
    return header != nullptr && headerSize >= sizeof(WAVEHDR) &&
           (header->lpData != nullptr || header->dwBufferLength == 0);
}

}  // namespace

const int32_t waveOutStartBuffers = 1;

// Affects later opens only; a device that is already open keeps the sink it owns.
AudioSinkFactory setAudioSinkFactory(AudioSinkFactory factory) {
    return sinkFactory.exchange(factory == nullptr ? &makeSystemSink : factory);
}

MMRESULT waveOutOpen(HWAVEOUT* device, uint32_t deviceId, const WAVEFORMATEX* format,
                     uintptr_t callback, uintptr_t instance, uint32_t flags) {
    if (device == nullptr || format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *device = nullptr;
    if (deviceId != WAVE_MAPPER && deviceId != 0) {
        return MMSYSERR_BADDEVICEID;
    }
    if (flags != CALLBACK_FUNCTION && flags != CALLBACK_NULL) {
        return MMSYSERR_INVALFLAG;
    }
    if (!playablePcm(*format)) {
        return WAVERR_BADFORMAT;
    }
    // Opened before the device exists, so on failure the unique_ptr frees the sink and the
    // caller's handle stays null.
    std::unique_ptr<AudioSink> sink = sinkFactory.load()();
    if (sink == nullptr || !sink->open(*format)) {
        return MMSYSERR_NODRIVER;
    }
    const auto proc =
        flags == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutProc>(callback) : nullptr;
    auto* opened = new (std::nothrow) WaveOutDevice(std::move(sink), *format, proc, instance);
    if (opened == nullptr) {
        return MMSYSERR_NOMEM;
    }
    // WOM_OPEN is sent from in here, while *device is still null: a callback must use the handle
    // it is passed, not the caller's variable.
    opened->start();
    *device = opened;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!validHeader(header, headerSize)) {
        return MMSYSERR_INVALPARAM;
    }
    return device->prepare(header);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!validHeader(header, headerSize)) {
        return MMSYSERR_INVALPARAM;
    }
    return device->unprepare(header);
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!validHeader(header, headerSize)) {
        return MMSYSERR_INVALPARAM;
    }
    return device->write(header);
}

MMRESULT waveOutPause(HWAVEOUT device) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    device->pause();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT device) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    device->restart();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    device->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    const MMRESULT result = device->close();
    // On WAVERR_STILLPLAYING the device lives on, so the caller can reset it and close again.
    if (result == MMSYSERR_NOERROR) {
        delete device;
    }
    return result;
}
