// The sound output under the wave-output layer: a blocking PCM writer that
// the layer's device thread drives. The system's sink is Out123Sink; tests
// install their own (see setAudioSinkFactory in platform/waveout/wave_out.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sxconvert.h"

class AudioSink {
  public:
    virtual ~AudioSink() = default;

    // Opens the output for PCM in `format`; false when there is no output or
    // it cannot play the format. Nothing is printed either way.
    virtual bool open(const WAVEFORMATEX& format) = 0;
    // Plays up to `bytes` bytes (whole frames), waiting while the output is
    // full. Returns the bytes taken: 0 when it took nothing for now (the
    // caller tries again), negative when the output failed.
    virtual long play(const uint8_t* data, size_t bytes) = 0;
    // Stops taking audio after what it holds was played, without starving.
    virtual void pause() = 0;
    // Takes audio again after pause().
    virtual void resume() = 0;
    // Throws away the audio it holds and not yet played.
    virtual void drop() = 0;
    // Plays what it holds to the end, then closes.
    virtual void close() = 0;
};

using AudioSinkFactory = std::unique_ptr<AudioSink> (*)();
