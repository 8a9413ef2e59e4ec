// A fixed gain on interleaved PCM, integer or float, clamped to full scale.
#pragma once

#include <cstdint>

#include "convert/pcm_buffer.h"
#include "platform/acm/wave_format_info.h"
#include "util/hresult.h"

class PcmGain {
  public:
    // Sets the gain for PCM of format; inactive for 0 dB or samples it cannot
    // read.
    void configure(const WAVEFORMATEX& format, double gainDb);
    bool active() const { return factor_ != 1.0; }
    // Moves the whole frames of input, scaled, to the end of output; a
    // partial frame stays in input. E_OUTOFMEMORY when memory is short.
    HRESULT apply(PcmBuffer& input, PcmBuffer& output) const;

  private:
    double factor_ = 1.0;
    SampleKind kind_ = SampleKind::None;
    uint32_t frameBytes_ = 0;
};
