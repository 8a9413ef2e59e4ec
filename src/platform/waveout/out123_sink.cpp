#include "platform/waveout/out123_sink.h"

#include <dlfcn.h>
#include <out123.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/waveout/nas_server.h"

namespace {

constexpr char kDriverSetting[] = "SXCONVERT_AUDIO_DRIVER";
constexpr char kDeviceSetting[] = "SXCONVERT_AUDIO_DEVICE";
#if defined(_WIN32)
// The one output libout123 has on Windows: waveOut.
constexpr char kDefaultDrivers[] = "win32";
#else
// libout123's own order when no module is named, without its last module,
// openal: on a machine without sound it opens and then never plays (the
// player of libout123's own package hangs on it too). Naming it still works.
constexpr char kDefaultDrivers[] = "pulse,alsa,oss,jack,portaudio,nas";
#endif

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::vector<std::string> driverList() {
    std::string list = setting(kDriverSetting);
    if (list.empty()) {
        list = kDefaultDrivers;
    }
    std::vector<std::string> drivers;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) {
        if (!name.empty()) {
            drivers.push_back(name);
        }
    }
    return drivers;
}

// ---- Keeping the audio libraries quiet ----
// The modules reach libasound, libjack and libopenal, which report a missing
// sound card on standard error. Their own switches are used; the libraries
// are looked up only when present and stay loaded.

void ignoreAlsa(const char*, int, const char*, int, const char*, ...) {}
void ignoreJack(const char*) {}

using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetHandler = int (*)(AlsaHandler);
using JackSetFunction = void (*)(void (*)(const char*));

void* loaded(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
}

// The ALSA module installs its own handler while it is quiet and leaves it
// behind when libout123 unloads the module after a failed open, so ours is
// put back after every attempt.
void quietAlsa() {
    static void* const alsa = loaded("libasound.so.2");
    if (alsa != nullptr) {
        if (auto set = reinterpret_cast<AlsaSetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
            set(&ignoreAlsa);
        }
    }
}

void quietJack() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* jack = loaded("libjack.so.0");
        if (jack == nullptr) {
            return;
        }
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
            if (auto set = reinterpret_cast<JackSetFunction>(dlsym(jack, name))) {
                set(&ignoreJack);
            }
        }
    });
}

void quietOpenal() {
    static std::once_flag once;
    // Read once, when the library loads; a user's own level is kept.
    std::call_once(once, [] { setenv("ALSOFT_LOGLEVEL", "0", 0); });
}

void quietFor(const std::string& driver) {
    quietAlsa();
    if (driver == "jack" || driver == "portaudio") {
        quietJack();
    } else if (driver == "openal") {
        quietOpenal();
    }
}

// One attempt at a time: libout123 is not safe to probe from two threads.
std::mutex& probeLock() {
    static std::mutex lock;
    return lock;
}

int encodingFor(uint16_t bits) {
    switch (bits) {
        case 8:
            return MPG123_ENC_UNSIGNED_8;
        case 16:
            return MPG123_ENC_SIGNED_16;
        case 24:
            return MPG123_ENC_SIGNED_24;
        case 32:
            return MPG123_ENC_SIGNED_32;
        default:
            return 0;
    }
}

}  // namespace

Out123Sink::~Out123Sink() {
    if (handle_ != nullptr) {
        out123_drop(handle_);
        out123_del(handle_);
    }
}

bool Out123Sink::open(const WAVEFORMATEX& format) {
    const int encoding = encodingFor(format.wBitsPerSample);
    if (encoding == 0 || handle_ != nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> hold(probeLock());
    out123_handle* handle = out123_new();
    if (handle == nullptr) {
        return false;
    }
    out123_param_int(handle, OUT123_ADD_FLAGS, OUT123_QUIET);
    out123_param_int(handle, OUT123_VERBOSE, 0);
    const std::string device = setting(kDeviceSetting);
    for (const std::string& driver : driverList()) {
        if (driver == "nas" && nasServerUnreachable(device)) {
            continue;  // libaudio would retry for five seconds
        }
        quietFor(driver);
        const bool opened = out123_open(handle, driver.c_str(),
                                        device.empty() ? nullptr : device.c_str()) == OUT123_OK;
        quietAlsa();
        if (!opened) {
            continue;
        }
        if (out123_start(handle, static_cast<long>(format.nSamplesPerSec), format.nChannels,
                         encoding) == OUT123_OK) {
            quietAlsa();
            handle_ = handle;
            return true;
        }
        out123_close(handle);
        quietAlsa();
    }
    out123_del(handle);
    return false;
}

long Out123Sink::play(const uint8_t* data, size_t bytes) {
    const size_t took = out123_play(handle_, const_cast<uint8_t*>(data), bytes);
    if (took < bytes && out123_errcode(handle_) != OUT123_OK) {
        return took > 0 ? static_cast<long>(took) : -1;
    }
    return static_cast<long>(took);
}

void Out123Sink::pause() {
    out123_pause(handle_);
}

void Out123Sink::resume() {
    out123_continue(handle_);
}

void Out123Sink::drop() {
    out123_drop(handle_);
}

void Out123Sink::close() {
    if (handle_ != nullptr) {
        // Deleting drains. An explicit drain first would leave the output
        // paused, and the delete would open it once more (a file output is
        // then truncated).
        out123_del(handle_);
        handle_ = nullptr;
    }
}
