/*
 * Turns a decibel gain into a linear factor and scales whole PCM frames by it; apply divides by
 * the frame size configure stores, so it may be called only while active() is true.
 */
#include "convert/pcm_gain.h"

#include <cmath>

#include "convert/pcm_samples.h"

void PcmGain::configure(const WAVEFORMATEX& format, double gainDb) {
    const WaveFormatInfo info = WaveFormatInfo::describe(format);
    factor_ = 1.0;
    if (gainDb == 0 || !info.isPcm() || info.frameBytes() == 0) {
        return;
    }
    // An amplitude ratio: -20 dB gives 0.1.
    factor_ = std::pow(10.0, gainDb / 20);
    kind_ = info.kind;
    frameBytes_ = info.frameBytes();
}

HRESULT PcmGain::apply(PcmBuffer& input, PcmBuffer& output) const {
    // With 4-byte frames, 10 bytes round down to 8.
    const uint32_t bytes = input.size() / frameBytes_ * frameBytes_;
    uint8_t* room = output.reserve(bytes);
    if (room == nullptr && bytes > 0) {
        return E_OUTOFMEMORY;
    }
    const uint32_t sampleBytes = sampleKindBytes(kind_);
    for (uint32_t i = 0; i < bytes; i += sampleBytes) {
        encodeSample(kind_, decodeSample(kind_, input.data() + i) * factor_, room + i);
    }
    output.commit(bytes);
    input.consume(bytes);
    return S_OK;
}
