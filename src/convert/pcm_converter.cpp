/*
 * Converts blocks of PCM by one of two routes that configure() picks. The integer route runs a
 * template kernel twice per block, first to count the output and then to write it; the other route
 * decodes to doubles, mixes channels, resamples and encodes. Both keep the resampling phase, and
 * the history or unfinished group it belongs to, in members between calls, so blocks must arrive
 * in stream order. configure() comes first, convert() follows for each block, and finish() then
 * emits what the phase or the group still owes.
 */
#include "convert/pcm_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/pcm_samples.h"
#include "util/wave_header.h"

namespace {

// ---- The 8/16-bit integer arithmetic ----------------------------------------

template <int Bits>
inline int32_t readSample(const uint8_t* p) {
    if constexpr (Bits == 16) {
        return static_cast<int16_t>(getLe16(p));
    } else {
        // Puts 8-bit samples on the 16-bit scale: byte 0 gives -32768, 128 gives 0 and 255 gives
        // 32512.
        return (static_cast<int32_t>(p[0]) - 128) * 256;
    }
}

template <int Bits>
inline void writeSample(uint8_t* p, int32_t value) {
    if constexpr (Bits == 16) {
        putLe16(p, static_cast<uint16_t>(static_cast<int16_t>(value)));
    } else {
        // The division cuts toward zero, so values from -255 to 255 all become the midpoint 128,
        // while -256 gives 127. The ends fit the byte: 32767 gives 255 and -32768 gives 0.
        p[0] = static_cast<uint8_t>(value / 256 + 128);
    }
}

template <int Bits, int Channels>
inline uint8_t* writeFrame(uint8_t* p, int32_t left, int32_t right) {
    if constexpr (Channels == 1) {
        // A mono source arrives here with left equal to right, so the mean gives back the same
        // value. The sum of two 16-bit values cannot overflow 32 bits.
        writeSample<Bits>(p, (left + right) / 2);
    } else {
        writeSample<Bits>(p, left);
        writeSample<Bits>(p + Bits / 8, right);
    }
    return p + Channels * Bits / 8;
}

// Chooses the writeFrame variant at run time for the finishing code, which has no template
// parameters to go by. Anything but 16 bits is written as 8 and anything but one channel as two,
// which holds because the integer path accepts no other formats.
void writeIntegerFrame(uint8_t* p, uint32_t bits, uint32_t channels, int32_t left, int32_t right) {
    if (bits == 16 && channels == 1) {
        writeFrame<16, 1>(p, left, right);
    } else if (bits == 16) {
        writeFrame<16, 2>(p, left, right);
    } else if (channels == 1) {
        writeFrame<8, 1>(p, left, right);
    } else {
        writeFrame<8, 2>(p, left, right);
    }
}

// The second-degree polynomial through p2, p1 and c at t = 0, 1, 2, doubled,
// then truncated, halved by a shift and clamped to 16 bits.
inline int32_t interpolate(double t, double c, double p1, double p2) {
    // With p2 = 0, p1 = 100, c = 200 and t = 1.5 this gives 1.5 * (100 + 100) = 300, halved to
    // 150. At t = 2 the terms of p1 and p2 vanish and only c is left.
    const double v = t * (2 * p1 * (2 - t) + c * (t - 1)) + p2 * (t - 1) * (t - 2);
    const int32_t doubled = static_cast<int32_t>(v);
    // The curve can overshoot its points, so the clamp is needed: p2 = 0 and p1 = c = 32767 at t =
    // 1.5 give 36862, which would wrap when stored in 16 bits.
    return std::clamp(doubled >> 1, -32768, 32767);
}

// How many source frames the next output frame of a downsampler averages:
// the phase moves on by step (target rate / source rate) a source frame until
// it reaches the end of output frame `produced`.
inline uint32_t groupLength(double* phase, double step, double produced) {
    // From 32000 to 24000 the step is 0.75: the phase runs 0, 0.75, 1.5 for the first group (2
    // frames), then 2.25 (1 frame), then 3.0 (1 frame), so four frames in make three out. The
    // overshoot stays in the phase and shortens later groups, which keeps the average rate right.
    // The step must be above zero for the loop to end.
    const double f = produced + 1;
    uint32_t group = 0;
    while (*phase < f) {
        *phase += step;
        ++group;
    }
    return group;
}

// Adds to the sums without clearing them, so a caller can continue a group begun earlier. A mono
// sample goes into both sums, which lets the writer treat each source as stereo. The 64-bit sums
// have room for any 32-bit count of 16-bit samples.
template <int InBits, int InChannels>
inline void addFrames(const uint8_t* in, uint32_t count, int64_t* left, int64_t* right) {
    constexpr uint32_t frameBytes = InChannels * InBits / 8;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* p = in + static_cast<size_t>(k) * frameBytes;
        const int32_t l = readSample<InBits>(p);
        *left += l;
        *right += InChannels == 2 ? readSample<InBits>(p + InBits / 8) : l;
    }
}

// Averages each group of source frames into one output frame. With a null out it walks through the
// same groups but reads no samples and changes no state, so the count it returns is what the
// writing pass will then produce from the same state.
template <int InBits, int InChannels, int OutBits, int OutChannels>
uint32_t integerDown(const uint8_t* in, uint32_t frames, uint8_t* out, PcmConversionState& state) {
    constexpr uint32_t frameBytes = InChannels * InBits / 8;
    const bool write = out != nullptr;
    const double step = static_cast<double>(state.targetRate) / state.sourceRate;
    double phase = state.phase;
    uint32_t index = 0;
    uint32_t produced = 0;
    if (state.groupSize > 0) {
        // The group the last call ended inside takes this call's first frames.
        const uint32_t missing = state.groupSize - state.groupFrames;
        const uint32_t present = std::min(missing, frames);
        index = present;
        if (present < missing) {
            if (write) {
                addFrames<InBits, InChannels>(in, present, &state.groupLeft, &state.groupRight);
                state.groupFrames += present;
            }
            // The phase stays as it is: it was moved past this whole group when the group was
            // first measured.
            return 0;
        }
        if (write) {
            int64_t left = state.groupLeft;
            int64_t right = state.groupRight;
            addFrames<InBits, InChannels>(in, present, &left, &right);
            out =
                writeFrame<OutBits, OutChannels>(out, static_cast<int32_t>(left / state.groupSize),
                                                 static_cast<int32_t>(right / state.groupSize));
            state.groupLeft = state.groupRight = 0;
            state.groupFrames = state.groupSize = 0;
        }
        // The completed group is output frame 0 of this call, so the groups measured below must
        // end at 2, 3 and so on.
        produced = 1;
    }
    while (index < frames) {
        const uint32_t group = groupLength(&phase, step, static_cast<double>(produced));
        if (group == 0) {
            break;  // cannot happen with a step below 1
        }
        if (group > frames - index) {
            // The group reaches past the data: it waits for the next call
            // rather than be read past the end or averaged short.
            if (write) {
                state.groupLeft = state.groupRight = 0;
                addFrames<InBits, InChannels>(in + size_t{index} * frameBytes, frames - index,
                                              &state.groupLeft, &state.groupRight);
                state.groupFrames = frames - index;
                // The full length is kept beside the frames collected, so the next call knows how
                // many are missing and what to divide by.
                state.groupSize = group;
            }
            break;
        }
        if (write) {
            int64_t left = 0;
            int64_t right = 0;
            addFrames<InBits, InChannels>(in + size_t{index} * frameBytes, group, &left, &right);
            out = writeFrame<OutBits, OutChannels>(out, static_cast<int32_t>(left / group),
                                                   static_cast<int32_t>(right / group));
        }
        index += group;
        ++produced;
    }
    if (write) {
        // Makes the phase relative to the next call's output. At step 0.5, three frames give one
        // output and a group cut after 1 of 2 frames; the phase is then 2 and is stored as 1. The
        // next call completes that group, counts it as produced and returns the phase to 0.
        state.phase = phase - produced;
    }
    return produced;
}

// Walks over the input frames and emits the output frames that fall between the previous one and
// the current one. It also counts only when out is null; the input is then not read, and the zeros
// that pass through the history are never stored.
template <int InBits, int InChannels, int OutBits, int OutChannels>
uint32_t integerUp(const uint8_t* in, uint32_t frames, uint8_t* out, PcmConversionState& state) {
    constexpr uint32_t frameBytes = InChannels * InBits / 8;
    const double step = static_cast<double>(state.sourceRate) / state.targetRate;
    double phase = state.phase;
    double p1l = state.previousLeft;
    double p2l = state.earlierLeft;
    double p1r = state.previousRight;
    double p2r = state.earlierRight;
    uint32_t produced = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double f = static_cast<double>(i) + 1;
        double cl = 0;
        double cr = 0;
        if (out != nullptr) {
            const uint8_t* p = in + static_cast<size_t>(i) * frameBytes;
            cl = readSample<InBits>(p);
            cr = InChannels == 2 ? readSample<InBits>(p + InBits / 8) : cl;
        }
        // The output frames after the previous input frame's time (t = 1) up
        // to this one's (t = 2): an output frame at an input frame's time is
        // that frame, so equal rates copy without delay.
        while (phase <= f - 1) {
            if (out != nullptr) {
                // Maps the phase to the curve's own time, where 1 is the previous frame and 2 the
                // current one. At step 0.5 the second input frame (f = 2) yields phase 0.5 as t =
                // 1.5 and phase 1 as t = 2.
                const double t = phase - f + 3;
                const int32_t l = interpolate(t, cl, p1l, p2l);
                const int32_t r = InChannels == 2 ? interpolate(t, cr, p1r, p2r) : l;
                out = writeFrame<OutBits, OutChannels>(out, l, r);
            }
            ++produced;
            phase += step;
        }
        // The older frame must be overwritten first, or both history slots would end up holding
        // the current frame.
        p2l = p1l;
        p1l = cl;
        p2r = p1r;
        p1r = cr;
    }
    if (out != nullptr) {
        state.previousLeft = p1l;
        state.earlierLeft = p2l;
        state.previousRight = p1r;
        state.earlierRight = p2r;
        // Time is counted from the next call's first frame, so the stored phase lies above -1 and
        // at most at 0. Two frames at step 0.5 leave 1.5 - 2 = -0.5, which means one output frame
        // is due before the next input frame.
        state.phase = phase - frames;
    }
    return produced;
}

template <bool Down, int InBits, int InChannels>
PcmConverter::IntegerKernel pickOutput(uint32_t outBits, uint32_t outChannels) {
    // The index must match the order of the tables below: 16 bits adds 2 and stereo adds 1, so
    // 16-bit mono is entry 2.
    const int which = (outBits == 16 ? 2 : 0) + (outChannels == 2 ? 1 : 0);
    if constexpr (Down) {
        static const PcmConverter::IntegerKernel kernels[] = {
            integerDown<InBits, InChannels, 8, 1>, integerDown<InBits, InChannels, 8, 2>,
            integerDown<InBits, InChannels, 16, 1>, integerDown<InBits, InChannels, 16, 2>};
        return kernels[which];
    } else {
        static const PcmConverter::IntegerKernel kernels[] = {
            integerUp<InBits, InChannels, 8, 1>, integerUp<InBits, InChannels, 8, 2>,
            integerUp<InBits, InChannels, 16, 1>, integerUp<InBits, InChannels, 16, 2>};
        return kernels[which];
    }
}

// Turns the source format into template arguments, and pickOutput does the same for the target, so
// the kernels' sample loops need no format tests at run time.
template <bool Down>
PcmConverter::IntegerKernel pickKernel(const PcmConversionState& s) {
    const int which = (s.sourceBits == 16 ? 2 : 0) + (s.sourceChannels == 2 ? 1 : 0);
    switch (which) {
        case 0:
            return pickOutput<Down, 8, 1>(s.targetBits, s.targetChannels);
        case 1:
            return pickOutput<Down, 8, 2>(s.targetBits, s.targetChannels);
        case 2:
            return pickOutput<Down, 16, 1>(s.targetBits, s.targetChannels);
        default:
            return pickOutput<Down, 16, 2>(s.targetBits, s.targetChannels);
    }
}

bool integerFormat(SampleKind kind, uint32_t channels) {
    return (kind == SampleKind::U8 || kind == SampleKind::S16) && (channels == 1 || channels == 2);
}

// ---- The floating-point path ------------------------------------------------

}  // namespace

double decodeSample(SampleKind kind, const uint8_t* p) {
    switch (kind) {
        case SampleKind::U8:
            return (static_cast<int32_t>(p[0]) - 128) / 128.0;
        case SampleKind::S16:
            return static_cast<int16_t>(getLe16(p)) / 32768.0;
        case SampleKind::S24: {
            // The three bytes go to the top of the word so that the shift back by 8 extends the
            // sign: FF FF FF becomes -1 and not 16777215.
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                   static_cast<uint32_t>(p[1]) << 16 |
                                                   static_cast<uint32_t>(p[2]) << 24) >>
                              8;
            return v / 8388608.0;
        }
        case SampleKind::S32:
            return static_cast<int32_t>(getLe32(p)) / 2147483648.0;
        case SampleKind::F32: {
            const uint32_t bits = getLe32(p);
            float v;
            std::memcpy(&v, &bits, sizeof v);
            // An infinity or NaN is read as silence; otherwise it would spread through the group
            // sums and the interpolation history into neighbouring frames.
            return std::isfinite(v) ? v : 0.0;
        }
        case SampleKind::F64: {
            const uint64_t bits = getLe64(p);
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return std::isfinite(v) ? v : 0.0;
        }
        case SampleKind::None:
            break;
    }
    return 0;
}

namespace {

// Narrowing rounds to the nearest step (ties to even) rather than cutting the
// low bits off: the error stays within half a step and has no bias, where
// truncation, as some decoders do it, shifts every sample by half a step
// toward minus infinity and adds distortion that follows the signal. It can
// differ from a truncating decoder by one step.
int64_t scaled(double v, double full, int64_t low, int64_t high) {
    // The inner clamp bounds the product before it becomes an integer, and the outer one applies
    // the range of the sample width. For 16 bits, 1.0 scales to 32768 and is held at 32767, while
    // -1.0 fits exactly.
    return std::clamp(static_cast<int64_t>(std::lrint(std::clamp(v, -2.0, 2.0) * full)), low, high);
}

}  // namespace

void encodeSample(SampleKind kind, double v, uint8_t* p) {
    switch (kind) {
        case SampleKind::U8:
            p[0] = static_cast<uint8_t>(scaled(v, 128, -128, 127) + 128);
            break;
        case SampleKind::S16:
            putLe16(p, static_cast<uint16_t>(scaled(v, 32768, -32768, 32767)));
            break;
        case SampleKind::S24: {
            // The unsigned conversion keeps the two's complement bits, so the low three bytes are
            // the 24-bit sample: -1 is stored as FF FF FF.
            const auto s = static_cast<uint32_t>(scaled(v, 8388608, -8388608, 8388607));
            p[0] = static_cast<uint8_t>(s);
            p[1] = static_cast<uint8_t>(s >> 8);
            p[2] = static_cast<uint8_t>(s >> 16);
            break;
        }
        case SampleKind::S32:
            putLe32(p, static_cast<uint32_t>(scaled(v, 2147483648.0, INT32_MIN, INT32_MAX)));
            break;
        case SampleKind::F32: {
            // Float targets are not clamped, so peaks beyond full scale are kept.
            const float f = static_cast<float>(v);
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            putLe32(p, bits);
            break;
        }
        case SampleKind::F64: {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            putLe64(p, bits);
            break;
        }
        case SampleKind::None:
            break;
    }
}

bool PcmConverter::configure(const WaveFormatInfo& source, const WaveFormatInfo& target,
                             bool highQuality) {
    // Both choices are dropped first, so that a failed call does not leave an earlier kernel or
    // resampler in use.
    integerKernel_ = nullptr;
    resampler_.reset();
    if (!source.isPcm() || !target.isPcm()) {
        return false;
    }
    state_.sourceRate = source.rate;
    state_.sourceChannels = source.channels;
    state_.sourceBits = source.bitsPerSample;
    state_.targetRate = target.rate;
    state_.targetChannels = target.channels;
    state_.targetBits = target.bitsPerSample;
    sourceKind_ = source.kind;
    targetKind_ = target.kind;
    sourceFrameBytes_ = source.frameBytes();
    targetFrameBytes_ = target.frameBytes();
    const bool rateChange = source.rate != target.rate;
    // At equal rates there is nothing to resample, so highQuality has no effect and 8- and 16-bit
    // formats still get an integer kernel.
    if (highQuality && rateChange) {
        resampler_ = std::make_unique<HighQualityResampler>();
        // Opened with the target's channel count because convertFloat() mixes the channels before
        // it resamples.
        if (!resampler_->open(source.rate, target.rate, target.channels)) {
            resampler_.reset();
            return false;
        }
    } else if (integerFormat(source.kind, source.channels) &&
               integerFormat(target.kind, target.channels)) {
        integerKernel_ =
            source.rate > target.rate ? pickKernel<true>(state_) : pickKernel<false>(state_);
    }
    mixer_.configure(source.channels, target.channels);
    // One value per target channel, since these too hold frames that are already mixed. The zeros
    // stand for silence before the first frame.
    previous_.assign(target.channels, 0.0);
    earlier_.assign(target.channels, 0.0);
    groupSums_.assign(target.channels, 0.0);
    return true;
}

HRESULT PcmConverter::convert(PcmBuffer& input, PcmBuffer& output) {
    if (sourceFrameBytes_ == 0) {
        return E_UNEXPECTED;
    }
    // Only whole frames are taken: 10 bytes of 4-byte frames give 2 frames and 8 bytes, and the
    // other 2 bytes stay in input.
    const uint32_t frames = input.size() / sourceFrameBytes_;
    const uint32_t bytes = frames * sourceFrameBytes_;
    state_.inputBytes = bytes;
    state_.outputBytes = 0;
    if (frames == 0) {
        return S_OK;
    }
    if (integerKernel_ != nullptr) {
        // One pass counts the output, one converts into the room reserved.
        const uint64_t count = integerKernel_(nullptr, frames, nullptr, state_);
        const uint64_t outBytes = count * targetFrameBytes_;
        if (outBytes > UINT32_MAX) {
            return E_OUTOFMEMORY;
        }
        // Room for a frame at least: the converting pass needs a place to
        // write even when it only keeps frames for the next call (a null
        // output would make it count only).
        uint8_t* room =
            output.reserve(static_cast<uint32_t>(std::max<uint64_t>(outBytes, targetFrameBytes_)));
        if (room == nullptr) {
            // The resampling position has not moved yet and input still holds its frames, so the
            // same block can be converted again.
            return E_OUTOFMEMORY;
        }
        integerKernel_(input.data(), frames, room, state_);
        state_.outputBytes = static_cast<uint32_t>(outBytes);
        output.commit(state_.outputBytes);
    } else {
        const HRESULT r = convertFloat(input.data(), frames, output);
        if (failed(r)) {
            return r;
        }
    }
    // The frames leave input only after success; the error returns above leave them in place.
    input.consume(bytes);
    return S_OK;
}

HRESULT PcmConverter::convertFloat(const uint8_t* in, uint32_t frames, PcmBuffer& output) {
    const uint32_t inChannels = state_.sourceChannels;
    const uint32_t outChannels = state_.targetChannels;
    const uint32_t sampleBytes = sampleKindBytes(sourceKind_);
    decoded_.resize(static_cast<size_t>(frames) * inChannels);
    for (size_t i = 0; i < decoded_.size(); ++i) {
        decoded_[i] = decodeSample(sourceKind_, in + i * sampleBytes);
    }
    const std::vector<double>* mixed = &decoded_;
    // Mixing comes before resampling, so the resamplers and their history deal with target
    // channels only. The pointer spares a copy when no mixing is needed.
    if (!mixer_.passThrough()) {
        mixed_.resize(static_cast<size_t>(frames) * outChannels);
        mixer_.mix(decoded_.data(), frames, mixed_.data());
        mixed = &mixed_;
    }
    if (state_.sourceRate == state_.targetRate) {
        return encode(*mixed, frames, output);
    }
    // Each of the three resamplers below appends to this vector, so the last block's frames must
    // go first.
    resampled_.clear();
    if (resampler_ != nullptr) {
        if (!resampler_->process(mixed->data(), frames, &resampled_)) {
            return E_OUTOFMEMORY;
        }
    } else if (state_.sourceRate > state_.targetRate) {
        averageDown(*mixed, frames);
    } else {
        interpolateUp(*mixed, frames);
    }
    // A block can end with no output at all, for example when it only extends an unfinished group;
    // encode() then succeeds without writing.
    return encode(resampled_, resampled_.size() / outChannels, output);
}

// Follows the same grouping as integerDown, with one running sum per channel and no counting pass,
// since the result vector grows as needed. groupSums_ holds the sums between calls whenever
// groupSize is not zero.
void PcmConverter::averageDown(const std::vector<double>& in, size_t frames) {
    const uint32_t channels = state_.targetChannels;
    const double step = static_cast<double>(state_.targetRate) / state_.sourceRate;
    double phase = state_.phase;
    size_t index = 0;
    size_t produced = 0;
    auto add = [&](size_t from, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            for (uint32_t c = 0; c < channels; ++c) {
                groupSums_[c] += in[(from + k) * channels + c];
            }
        }
    };
    if (state_.groupSize > 0) {
        const size_t missing = state_.groupSize - state_.groupFrames;
        const size_t present = std::min(missing, frames);
        // Continues the sums left by the last call, which is why they are cleared only when a new
        // group starts.
        add(0, present);
        index = present;
        if (present < missing) {
            state_.groupFrames += static_cast<uint32_t>(present);
            return;
        }
        for (uint32_t c = 0; c < channels; ++c) {
            resampled_.push_back(groupSums_[c] / state_.groupSize);
        }
        state_.groupFrames = state_.groupSize = 0;
        produced = 1;
    }
    while (index < frames) {
        const size_t group = groupLength(&phase, step, static_cast<double>(produced));
        if (group == 0) {
            break;
        }
        std::fill(groupSums_.begin(), groupSums_.end(), 0.0);
        if (group > frames - index) {
            add(index, frames - index);
            state_.groupFrames = static_cast<uint32_t>(frames - index);
            state_.groupSize = static_cast<uint32_t>(group);
            break;
        }
        add(index, group);
        for (uint32_t c = 0; c < channels; ++c) {
            resampled_.push_back(groupSums_[c] / static_cast<double>(group));
        }
        index += group;
        ++produced;
    }
    // An unfinished group is not in produced although the phase has already passed it; the next
    // call makes up for that by starting with produced = 1.
    state_.phase = phase - static_cast<double>(produced);
}

void PcmConverter::interpolateUp(const std::vector<double>& in, size_t frames) {
    const uint32_t channels = state_.targetChannels;
    const double step = static_cast<double>(state_.sourceRate) / state_.targetRate;
    double phase = state_.phase;
    for (size_t i = 0; i < frames; ++i) {
        const double f = static_cast<double>(i) + 1;
        const double* current = in.data() + i * channels;
        while (phase <= f - 1) {
            const double t = phase - f + 3;
            for (uint32_t c = 0; c < channels; ++c) {
                const double p1 = previous_[c];
                const double p2 = earlier_[c];
                // The same curve as interpolate(), halved exactly and without a clamp. Overshoot
                // is limited in encodeSample() for integer targets and kept for float ones.
                resampled_.push_back(
                    (t * (2 * p1 * (2 - t) + current[c] * (t - 1)) + p2 * (t - 1) * (t - 2)) / 2);
            }
            phase += step;
        }
        for (uint32_t c = 0; c < channels; ++c) {
            earlier_[c] = previous_[c];
            previous_[c] = current[c];
        }
    }
    state_.phase = phase - static_cast<double>(frames);
}

// Appends count interleaved frames, not samples, to output. The size is computed in 64 bits
// because the buffer counts its bytes in 32.
HRESULT PcmConverter::encode(const std::vector<double>& frames, size_t count, PcmBuffer& output) {
    const uint64_t bytes = static_cast<uint64_t>(count) * targetFrameBytes_;
    if (bytes > UINT32_MAX) {
        return E_OUTOFMEMORY;
    }
    if (bytes == 0) {
        return S_OK;
    }
    uint8_t* room = output.reserve(static_cast<uint32_t>(bytes));
    if (room == nullptr) {
        return E_OUTOFMEMORY;
    }
    const uint32_t sampleBytes = sampleKindBytes(targetKind_);
    const size_t samples = count * state_.targetChannels;
    for (size_t i = 0; i < samples; ++i) {
        encodeSample(targetKind_, frames[i], room + i * sampleBytes);
    }
    state_.outputBytes += static_cast<uint32_t>(bytes);
    output.commit(static_cast<uint32_t>(bytes));
    return S_OK;
}

HRESULT PcmConverter::finish(PcmBuffer& output) {
    state_.outputBytes = 0;
    if (resampler_ != nullptr) {
        resampled_.clear();
        if (!resampler_->flush(&resampled_)) {
            return E_OUTOFMEMORY;
        }
        return encode(resampled_, resampled_.size() / state_.targetChannels, output);
    }
    // Equal rates go this way as well. Their phase is not below zero after whole frames, so
    // nothing is added.
    if (state_.sourceRate <= state_.targetRate) {
        return finishInterpolation(output);
    }
    if (state_.groupSize == 0 || state_.groupFrames == 0) {
        return S_OK;
    }
    // The last group has only the frames the data had.
    const uint32_t frames = state_.groupFrames;
    // Cleared before anything is written, so a second finish() does not emit the group again.
    state_.groupSize = state_.groupFrames = 0;
    // The short group counts as one output frame, just as the subtraction of produced does at the
    // end of a block.
    state_.phase -= 1;
    if (integerKernel_ == nullptr) {
        resampled_.clear();
        for (uint32_t c = 0; c < state_.targetChannels; ++c) {
            // Divides by the frames present, not by the planned group length: one frame of 0.8 in
            // a group of four gives 0.8 and not 0.2.
            resampled_.push_back(groupSums_[c] / frames);
        }
        return encode(resampled_, 1, output);
    }
    const auto left = static_cast<int32_t>(state_.groupLeft / frames);
    const auto right = static_cast<int32_t>(state_.groupRight / frames);
    state_.groupLeft = state_.groupRight = 0;
    uint8_t* room = output.reserve(targetFrameBytes_);
    if (room == nullptr) {
        return E_OUTOFMEMORY;
    }
    writeIntegerFrame(room, state_.targetBits, state_.targetChannels, left, right);
    state_.outputBytes = targetFrameBytes_;
    output.commit(targetFrameBytes_);
    return S_OK;
}

HRESULT PcmConverter::finishInterpolation(PcmBuffer& output) {
    // The output frames after the last input frame's time, up to where the
    // next one would be, hold the last frame.
    if (state_.sourceRate == 0 || state_.phase >= 0) {
        return S_OK;
    }
    const double step = static_cast<double>(state_.sourceRate) / state_.targetRate;
    uint32_t frames = 0;
    // Each step below zero is one output frame still due. From 22050 to 88200 the step is 0.25 and
    // two input frames leave the phase at -0.75 after 5 outputs; -0.75, -0.5 and -0.25 add 3,
    // which makes the expected 8. The phase ends at zero or above, so a repeated call adds
    // nothing.
    for (; state_.phase < 0; state_.phase += step) {
        ++frames;
    }
    if (integerKernel_ == nullptr) {
        resampled_.clear();
        for (uint32_t k = 0; k < frames; ++k) {
            resampled_.insert(resampled_.end(), previous_.begin(), previous_.end());
        }
        return encode(resampled_, frames, output);
    }
    // The history holds whole 16-bit values in doubles, so the conversion back is exact.
    const auto left = static_cast<int32_t>(state_.previousLeft);
    const auto right =
        state_.sourceChannels == 2 ? static_cast<int32_t>(state_.previousRight) : left;
    for (uint32_t k = 0; k < frames; ++k) {
        // The address is asked for again for each frame, because commit() moves the end of the
        // data and a reserve may move the buffer. If one fails, the frames already committed stay
        // in output and are counted in outputBytes.
        uint8_t* room = output.reserve(targetFrameBytes_);
        if (room == nullptr) {
            return E_OUTOFMEMORY;
        }
        writeIntegerFrame(room, state_.targetBits, state_.targetChannels, left, right);
        output.commit(targetFrameBytes_);
        state_.outputBytes += targetFrameBytes_;
    }
    return S_OK;
}
