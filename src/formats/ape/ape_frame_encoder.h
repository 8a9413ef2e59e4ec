// Encodes one frame of PCM into the logical bytes of a version 3990 frame:
// the CRC word, the special-frame word when there is one, and the range-coded
// residuals of the per-level signal path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/ape/ape_predictor.h"
#include "formats/ape/nn_filter.h"
#include "formats/ape/range_encoder.h"

struct FfmpegApi;

class ApeFrameEncoder {
  public:
    // level: 1000..5000; bits: 8, 16 or 24; channels: 1 or 2 (checked by the
    // caller). Throws std::bad_alloc when the filters cannot be allocated.
    // The frames' CRC comes from ffmpeg, which must outlive the encoder.
    ApeFrameEncoder(const FfmpegApi& ffmpeg, int level, int bits, int channels,
                    NNFilter::Kernel kernel = NNFilter::Kernel::Automatic);

    // Appends the frame made of `blocks` blocks of interleaved little-endian
    // PCM (8-bit unsigned, 16- or 24-bit signed) to out.
    void encode(const uint8_t* pcm, uint32_t blocks, std::vector<uint8_t>& out);

  private:
    // Special-frame codes.
    static constexpr uint32_t kMonoSilence = 1;
    static constexpr uint32_t kStereoSilence = 3;
    static constexpr uint32_t kPseudoStereo = 4;

    uint32_t specialCode(const uint8_t* pcm, uint32_t blocks) const;
    void reset();
    // Stereo X/Y with the given predictors; one channel (or identical ones).
    template <int kBits, typename Predictor>
    void encodeBlocks(const uint8_t* pcm, uint32_t blocks, Predictor* predictors);
    template <int kBits>
    void encodeMono(const uint8_t* pcm, uint32_t blocks);
    template <int kBits>
    void encodeAs(const uint8_t* pcm, uint32_t blocks, bool mono);
    void filter(int channel, int32_t* data, int count);

    const FfmpegApi& ffmpeg_;
    int level_;
    int bits_;
    int channels_;
    int blockAlign_;
    // [0]: Y (or the one channel), [1]: X; 32-bit, and 64-bit for insane stereo.
    ApePredictor<int32_t> narrow_[2];
    ApePredictor<int64_t> wide_[2];
    std::vector<std::unique_ptr<NNFilter>> filters_[2];
    RangeEncoder coder_;
    RangeEncoder::Model model_[2];
    int32_t lastX_ = 0;
    // One chunk: the Y and X inputs (x_ with the X before the chunk first), and
    // their residuals.
    std::vector<int32_t> y_;
    std::vector<int32_t> x_;
    std::vector<int32_t> ry_;
    std::vector<int32_t> rx_;
};
