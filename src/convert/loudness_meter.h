// EBU R128 loudness of decoded PCM with libebur128: integrated loudness and
// true peak, and the loudness of several meters together (an album).
#pragma once

#include <ebur128.h>

#include <cstdint>
#include <span>
#include <vector>

#include "convert/stage.h"
#include "platform/acm/wave_format_info.h"
#include "util/hresult.h"

class LoudnessMeter {
  public:
    LoudnessMeter() = default;
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Starts measuring PCM of this format; false for samples it cannot read
    // or when libebur128 cannot be set up. One channel counts once, as
    // loudgain and ffmpeg count it.
    bool start(const WAVEFORMATEX& format);
    bool started() const { return state_ != nullptr; }
    // Measures the whole frames of bytes; a partial frame waits for the
    // next call. E_OUTOFMEMORY when libebur128 runs out of memory.
    HRESULT add(const uint8_t* data, uint32_t bytes);

    // LUFS; minus infinity for silence or nothing measured.
    double integrated() const;
    // The highest true peak of the channels, 1.0 for full scale.
    double truePeak() const;
    // The integrated loudness of the meters' audio together.
    static double together(std::span<LoudnessMeter* const> meters);

  private:
    HRESULT addFrames(const uint8_t* at, size_t frames);

    ebur128_state* state_ = nullptr;
    SampleKind kind_ = SampleKind::None;
    uint32_t channels_ = 0;
    uint32_t frameBytes_ = 0;
    std::vector<uint8_t> partial_;
    std::vector<int16_t> shorts_;
    std::vector<float> floats_;
};

// The last stage of a measuring chain: every block it is given goes to the
// meter, and nothing is written.
class LoudnessStage : public Stage {
  public:
    explicit LoudnessStage(LoudnessMeter& meter) : meter_(meter) {}
    // inputFormat: the PCM that will arrive. E_INVALIDARG for samples the
    // meter cannot read.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;

  private:
    LoudnessMeter& meter_;
};
