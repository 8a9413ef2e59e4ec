// The system's sound output, on libout123: the module and device named by
// SXCONVERT_AUDIO_DRIVER and SXCONVERT_AUDIO_DEVICE, or libout123's default.
#pragma once

#include "platform/waveout/audio_sink.h"

struct out123_struct;

class Out123Sink : public AudioSink {
  public:
    Out123Sink() = default;
    ~Out123Sink() override;
    Out123Sink(const Out123Sink&) = delete;
    Out123Sink& operator=(const Out123Sink&) = delete;

    // Tries each module of the driver setting (a comma-separated list; unset:
    // libout123's default order) with the device setting, the first that
    // starts with the format wins. The audio libraries are kept quiet.
    bool open(const WAVEFORMATEX& format) override;
    long play(const uint8_t* data, size_t bytes) override;
    void pause() override;
    void resume() override;
    void drop() override;
    void close() override;

  private:
    out123_struct* handle_ = nullptr;
};
