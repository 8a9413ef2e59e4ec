// The wave-output layer of the Windows build: the system's waveOut (winmm).
// The caller's callback gets the layer's handle; the system's device calls
// it on its own thread, and on the caller's thread inside waveOutReset (for
// each buffer it drops) and waveOutClose (WOM_CLOSE). A close while buffers
// are queued is refused here, as the layer promises: Wine's closes the device.
#include <atomic>
#include <cstddef>
#include <new>

#include "platform/waveout/wave_out.h"
#include "platform/waveout/win32/winmm.h"

// The system takes these records as they are.
static_assert(sizeof(WAVEHDR) == 32 && offsetof(WAVEFORMATEX, cbSize) == 16);

// The system's device and the caller's callback.
class WaveOutDevice {
  public:
    WaveOutDevice(WaveOutProc callback, uintptr_t instance)
        : callback_(callback), instance_(instance) {}

    MMRESULT open(const WAVEFORMATEX& format) {
        return winmm::open(&system_, &format, &WaveOutDevice::deviceProc,
                           reinterpret_cast<uintptr_t>(this));
    }
    void* system() const { return system_; }
    MMRESULT write(WAVEHDR* header) {
        ++queued_;  // before the system may report it done
        const MMRESULT r = winmm::write(system_, header);
        if (r != MMSYSERR_NOERROR) {
            --queued_;
        }
        return r;
    }
    MMRESULT close() { return queued_.load() > 0 ? WAVERR_STILLPLAYING : winmm::close(system_); }

  private:
    static void __stdcall deviceProc(void*, uint32_t message, uintptr_t instance, uintptr_t param1,
                                     uintptr_t param2) {
        auto* self = reinterpret_cast<WaveOutDevice*>(instance);
        if (message == WOM_DONE) {
            --self->queued_;
        }
        if (self->callback_ != nullptr) {
            self->callback_(self, message, self->instance_, param1, param2);
        }
    }

    WaveOutProc callback_;
    uintptr_t instance_;
    void* system_ = nullptr;
    std::atomic<int32_t> queued_{0};  // written and not yet reported done
};

// A tenth of a second and more (the stage's chunks are a twentieth each)
// before the system's device plays the first of them.
const int32_t waveOutStartBuffers = 3;

namespace {

bool validHeader(const WAVEHDR* header, uint32_t headerSize) {
    return header != nullptr && headerSize >= sizeof(WAVEHDR);
}

}  // namespace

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
    const auto proc =
        flags == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutProc>(callback) : nullptr;
    auto* opened = new (std::nothrow) WaveOutDevice(proc, instance);
    if (opened == nullptr) {
        return MMSYSERR_NOMEM;
    }
    const MMRESULT r = opened->open(*format);
    if (r != MMSYSERR_NOERROR) {
        delete opened;
        return r;
    }
    *device = opened;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    return validHeader(header, headerSize) ? winmm::prepare(device->system(), header)
                                           : MMSYSERR_INVALPARAM;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    return validHeader(header, headerSize) ? winmm::unprepare(device->system(), header)
                                           : MMSYSERR_INVALPARAM;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, uint32_t headerSize) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    return validHeader(header, headerSize) ? device->write(header) : MMSYSERR_INVALPARAM;
}

MMRESULT waveOutPause(HWAVEOUT device) {
    return device == nullptr ? MMSYSERR_INVALHANDLE : winmm::pause(device->system());
}

MMRESULT waveOutRestart(HWAVEOUT device) {
    return device == nullptr ? MMSYSERR_INVALHANDLE : winmm::restart(device->system());
}

MMRESULT waveOutReset(HWAVEOUT device) {
    return device == nullptr ? MMSYSERR_INVALHANDLE : winmm::reset(device->system());
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    const MMRESULT result = device->close();
    if (result == MMSYSERR_NOERROR) {
        delete device;
    }
    return result;
}
