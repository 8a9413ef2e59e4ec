// The WAV stage's PCM converter: changes the sample rate, channel count and
// sample width of interleaved little-endian PCM, keeping its state from one
// call to the next.
//
// 8- and 16-bit samples, mono and stereo, take an integer path: frames are
// read as 16-bit values (an 8-bit byte b as (b - 128) * 256), a lower rate
// averages groups of input frames (a group that the end of one call's input
// cuts is completed by the next call's first frames, so that block
// boundaries do not stretch the output), a higher or
// equal rate interpolates between the previous frame and the current one
// through the frame before them (so at equal rates every output frame is its
// input frame; the frames after the last input frame's time come at finish()).
// Other formats (24- and 32-bit integers, 32- and 64-bit floats, more than two
// channels) are converted in floating point: scaled to the target width,
// downmixed by ChannelMixer, resampled the same two ways. With high quality,
// rate changes go through libsoxr instead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/channel_mixer.h"
#include "convert/high_quality_resampler.h"
#include "convert/pcm_buffer.h"
#include "platform/acm/wave_format_info.h"
#include "util/hresult.h"

struct PcmConversionState {
    uint32_t sourceRate = 0;
    uint32_t sourceChannels = 0;
    uint32_t sourceBits = 0;
    uint32_t inputBytes = 0;  // given to the current conversion
    uint32_t targetRate = 0;
    uint32_t targetChannels = 0;
    uint32_t targetBits = 0;
    uint32_t outputBytes = 0;  // produced by the current conversion
    // The last two input frames, whole numbers (8/16-bit arithmetic).
    double previousLeft = 0;
    double earlierLeft = 0;
    double previousRight = 0;
    double earlierRight = 0;
    double phase = 0;  // resampling position carried to the next call
    // A lower rate: the group of input frames the last call ended inside,
    // completed by the next call's first frames (or, at the end of the data,
    // by finish()). groupSize 0: none.
    int64_t groupLeft = 0;
    int64_t groupRight = 0;
    uint32_t groupFrames = 0;
    uint32_t groupSize = 0;
};

class PcmConverter {
  public:
    // False when either side is not PCM or float samples at a usable rate and
    // channel count, or libsoxr cannot be set up.
    bool configure(const WaveFormatInfo& source, const WaveFormatInfo& target, bool highQuality);

    // Converts the whole frames of `input` and appends the result to `output`;
    // they leave `input` (a partial frame stays for the next call). Fails
    // only when memory is short.
    HRESULT convert(PcmBuffer& input, PcmBuffer& output);
    // After the last input: appends the average of the frames of an unfinished
    // group (lower rates), the output frames after the last input frame's
    // time (higher and equal rates), or what the high-quality resampler still
    // holds.
    HRESULT finish(PcmBuffer& output);

    // The 8/16-bit integer arithmetic applies.
    bool integerPath() const { return integerKernel_ != nullptr; }
    // Rate changes go through libsoxr.
    bool highQuality() const { return resampler_ != nullptr; }
    const PcmConversionState& state() const { return state_; }

    // Converts `frames` frames at `in` to `out` (null: only counts) and
    // returns the output frames, updating the state unless only counting.
    using IntegerKernel = uint32_t (*)(const uint8_t* in, uint32_t frames, uint8_t* out,
                                       PcmConversionState& state);

  private:
    HRESULT convertFloat(const uint8_t* in, uint32_t frames, PcmBuffer& output);
    HRESULT encode(const std::vector<double>& frames, size_t count, PcmBuffer& output);
    void averageDown(const std::vector<double>& in, size_t frames);
    void interpolateUp(const std::vector<double>& in, size_t frames);
    HRESULT finishInterpolation(PcmBuffer& output);

    PcmConversionState state_;
    IntegerKernel integerKernel_ = nullptr;  // the kernel of the integer path
    SampleKind sourceKind_ = SampleKind::None;
    SampleKind targetKind_ = SampleKind::None;
    uint32_t sourceFrameBytes_ = 0;
    uint32_t targetFrameBytes_ = 0;
    ChannelMixer mixer_;
    std::unique_ptr<HighQualityResampler> resampler_;
    std::vector<double> decoded_;
    std::vector<double> mixed_;
    std::vector<double> resampled_;
    // Per target channel: the last two input frames, and the sums of an
    // unfinished group (floating-point path).
    std::vector<double> previous_;
    std::vector<double> earlier_;
    std::vector<double> groupSums_;
};
