/*
 * Wraps one libsoxr stream of interleaved 64-bit floats. open() must succeed before process() or
 * flush(), since both use the stream, channel count and rate ratio it sets. Each of them grows the
 * caller's vector, lets libsoxr write into the new tail and cuts the vector back to the frames
 * made, so earlier output stays in front.
 */
#include "convert/high_quality_resampler.h"

#include <soxr.h>

HighQualityResampler::~HighQualityResampler() {
    soxr_delete(soxr_);
}

bool HighQualityResampler::open(double inputRate, double outputRate, uint32_t channels) {
    soxr_delete(soxr_);
    soxr_ = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // The library starts no thread of its own.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
    if (error != nullptr || soxr_ == nullptr) {
        soxr_delete(soxr_);
        soxr_ = nullptr;
        return false;
    }
    channels_ = channels;
    ratio_ = outputRate / inputRate;
    return true;
}

bool HighQualityResampler::process(const double* in, size_t frames, std::vector<double>* out) {
    size_t offset = 0;
    while (offset < frames) {
        // Room is the expected output plus 256 spare frames: 1000 frames from 44100 to 48000 Hz
        // give 1088 + 256 = 1344. Input that did not fit goes round again.
        const size_t room =
            static_cast<size_t>(static_cast<double>(frames - offset) * ratio_) + 256;
        const size_t start = out->size();
        out->resize(start + room * channels_);
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error = soxr_process(soxr_, in + offset * channels_, frames - offset,
                                                &used, out->data() + start, room, &made);
        out->resize(start + made * channels_);
        if (error != nullptr) {
            return false;
        }
        offset += used;
        // A call that neither takes nor makes anything would repeat forever, so it counts as
        // failure.
        if (used == 0 && made == 0) {
            return false;
        }
    }
    return true;
}

bool HighQualityResampler::flush(std::vector<double>* out) {
    constexpr size_t kRoom = 4096;
    for (;;) {
        const size_t start = out->size();
        out->resize(start + kRoom * channels_);
        size_t made = 0;
        // Null input tells libsoxr that the data has ended; it is asked again until it makes
        // nothing.
        const soxr_error_t error =
            soxr_process(soxr_, nullptr, 0, nullptr, out->data() + start, kRoom, &made);
        out->resize(start + made * channels_);
        if (error != nullptr) {
            return false;
        }
        if (made == 0) {
            break;
        }
    }
    soxr_clear(soxr_);
    return true;
}
