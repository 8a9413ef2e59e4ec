/*
 * Feeds PCM to a libebur128 state and reads loudness and peak back from it. start() must succeed
 * before add(), which cuts the byte stream into whole frames and passes them to addFrames(), where
 * they become shorts or floats. The results are queried from that same state; without one they are
 * minus infinity or zero. LoudnessStage drives a meter it does not own from a chain of stages.
 */
#include "convert/loudness_meter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "convert/pcm_samples.h"

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) {
        ebur128_destroy(&state_);
    }
}

bool LoudnessMeter::start(const WAVEFORMATEX& format) {
    const WaveFormatInfo info = WaveFormatInfo::describe(format);
    // A running meter refuses a second start, since replacing state_ would leak it and lose what
    // was measured.
    if (!info.isPcm() || info.channels == 0 || info.rate == 0 || state_ != nullptr) {
        return false;
    }
    // Both modes are needed: libebur128 answers the loudness and true-peak queries only for a
    // state created with them.
    state_ = ebur128_init(info.channels, info.rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (state_ == nullptr) {
        return false;
    }
    kind_ = info.kind;
    channels_ = info.channels;
    frameBytes_ = info.frameBytes();
    return true;
}

HRESULT LoudnessMeter::add(const uint8_t* data, uint32_t bytes) {
    if (state_ == nullptr) {
        return E_UNEXPECTED;
    }
    const uint8_t* at = data;
    size_t left = bytes;
    if (!partial_.empty()) {
        // partial_ is always shorter than a frame, so the difference is above zero. With 4-byte
        // frames, 3 bytes held and 10 arriving, 1 byte completes the held frame, two frames follow
        // straight from data and 1 byte waits.
        const size_t take = std::min<size_t>(frameBytes_ - partial_.size(), left);
        partial_.insert(partial_.end(), at, at + take);
        at += take;
        left -= take;
        if (partial_.size() < frameBytes_) {
            return S_OK;
        }
        const HRESULT status = addFrames(partial_.data(), 1);
        partial_.clear();
        if (failed(status)) {
            return status;
        }
    }
    const size_t whole = left / frameBytes_;
    partial_.assign(at + whole * frameBytes_, at + left);
    return whole > 0 ? addFrames(at, whole) : S_OK;
}

HRESULT LoudnessMeter::addFrames(const uint8_t* at, size_t frames) {
    int status = EBUR128_SUCCESS;
    if (kind_ == SampleKind::S16) {
        // The samples as they are: the little-endian hosts this runs on.
        static_assert(std::endian::native == std::endian::little);
        shorts_.resize(frames * channels_);
        std::memcpy(shorts_.data(), at, frames * frameBytes_);
        status = ebur128_add_frames_short(state_, shorts_.data(), frames);
    } else {
        floats_.resize(frames * channels_);
        const uint32_t sampleBytes = sampleKindBytes(kind_);
        for (size_t i = 0; i < floats_.size(); ++i) {
            floats_[i] = static_cast<float>(decodeSample(kind_, at + i * sampleBytes));
        }
        status = ebur128_add_frames_float(state_, floats_.data(), frames);
    }
    return status == EBUR128_SUCCESS ? S_OK : E_OUTOFMEMORY;
}

double LoudnessMeter::integrated() const {
    double lufs = -std::numeric_limits<double>::infinity();
    if (state_ == nullptr || ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS) {
        return -std::numeric_limits<double>::infinity();
    }
    return lufs;
}

double LoudnessMeter::truePeak() const {
    double highest = 0;
    for (uint32_t c = 0; state_ != nullptr && c < channels_; ++c) {
        double peak = 0;
        if (ebur128_true_peak(state_, c, &peak) == EBUR128_SUCCESS) {
            highest = std::max(highest, peak);
        }
    }
    return highest;
}

double LoudnessMeter::together(std::span<LoudnessMeter* const> meters) {
    std::vector<ebur128_state*> states;
    for (LoudnessMeter* meter : meters) {
        if (meter->state_ != nullptr) {
            states.push_back(meter->state_);
        }
    }
    double lufs = -std::numeric_limits<double>::infinity();
    // The library gates the blocks of all the states as one programme, which is not the mean of
    // the separate loudness values.
    if (states.empty() ||
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS) {
        return -std::numeric_limits<double>::infinity();
    }
    return lufs;
}

HRESULT LoudnessStage::open(const WAVEFORMATEX* inputFormat, const void*, uint32_t, DualString,
                            DualString, uint32_t, Stage*, int32_t) {
    return inputFormat != nullptr && meter_.start(*inputFormat) ? S_OK : E_INVALIDARG;
}

HRESULT LoudnessStage::transform(PcmBuffer& input, PcmBuffer&) {
    const HRESULT status = meter_.add(input.data(), input.size());
    // The meter has copied the bytes of an incomplete frame, so the whole block can go, also after
    // a failure.
    input.clear();
    return status;
}
