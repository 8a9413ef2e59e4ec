// Sample-rate conversion with libsoxr at its very high quality setting, on
// interleaved doubles. Streaming: output lags the input by the filter's delay
// until flush() releases the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

class HighQualityResampler {
  public:
    HighQualityResampler() = default;
    ~HighQualityResampler();
    HighQualityResampler(const HighQualityResampler&) = delete;
    HighQualityResampler& operator=(const HighQualityResampler&) = delete;

    // False when libsoxr refuses the rates or the memory is short.
    bool open(double inputRate, double outputRate, uint32_t channels);
    // Appends the output for `frames` frames of input to *out.
    bool process(const double* in, size_t frames, std::vector<double>* out);
    // Appends what the filter holds after the last input; the resampler then
    // starts a new stream.
    bool flush(std::vector<double>* out);

  private:
    soxr* soxr_ = nullptr;
    uint32_t channels_ = 0;
    double ratio_ = 1;
};
