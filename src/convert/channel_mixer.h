// Maps frames of one channel count onto another, in floating point. The same
// count passes through. More than two channels go down to one or two with the
// usual coefficients: centre and surrounds at -3 dB, the low-frequency channel
// left out, each output scaled so that it cannot exceed full scale. One or two
// channels fill the front pair of a larger layout (mono on both), the other
// channels silent; a larger layout to another is mixed to stereo first.
// Channels are taken in the WAVE speaker order of a layout of their count:
// 3 FL FR FC, 4 FL FR BL BR, 5 FL FR FC BL BR, 6 FL FR FC LFE BL BR,
// 7 FL FR FC LFE BL BR BC, 8 FL FR FC LFE BL BR SL SR, more in mask order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ChannelMixer {
  public:
    // Both counts at least 1.
    void configure(uint32_t inputChannels, uint32_t outputChannels);
    bool passThrough() const { return input_ == output_; }
    // Mixes frames of inputChannels values into frames of outputChannels.
    void mix(const double* in, size_t frames, double* out) const;
    // The weight of input channel i in output channel o.
    double coefficient(uint32_t o, uint32_t i) const { return matrix_[o * input_ + i]; }

  private:
    uint32_t input_ = 0;
    uint32_t output_ = 0;
    std::vector<double> matrix_;  // output-major
};
