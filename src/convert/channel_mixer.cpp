#include "convert/channel_mixer.h"

#include <algorithm>
#include <cmath>

namespace {

enum Speaker { FL, FR, FC, LFE, BL, BR, FLC, FRC, BC, SL, SR, TC, TFL, TFC, TFR, TBL, TBC, TBR };

// Where the channels of a layout of n channels (n > 2) sit.
Speaker speakerOf(uint32_t n, uint32_t index) {
    static const Speaker four[] = {FL, FR, BL, BR};
    static const Speaker five[] = {FL, FR, FC, BL, BR};
    static const Speaker seven[] = {FL, FR, FC, LFE, BL, BR, BC};
    static const Speaker eight[] = {FL, FR, FC, LFE, BL, BR, SL, SR};
    switch (n) {
        case 4:
            return four[index];
        case 5:
            return five[index];
        case 7:
            return seven[index];
        case 8:
            return eight[index];
        default:
            return static_cast<Speaker>(index);  // mask order; beyond it: unknown
    }
}

// The weights of a speaker in the left and right of a stereo downmix.
void stereoWeights(uint32_t speaker, double* left, double* right) {
    const double minus3dB = std::sqrt(0.5);
    *left = 0;
    *right = 0;
    switch (speaker) {
        case FL:
        case FLC:
            *left = 1;
            break;
        case FR:
        case FRC:
            *right = 1;
            break;
        case FC:
            *left = *right = minus3dB;
            break;
        case LFE:
            break;
        case BL:
        case SL:
        case TFL:
        case TBL:
            *left = minus3dB;
            break;
        case BR:
        case SR:
        case TFR:
        case TBR:
            *right = minus3dB;
            break;
        default:  // back and top centres, and channels without a known place
            *left = *right = 0.5;
            break;
    }
}

}  // namespace

void ChannelMixer::configure(uint32_t inputChannels, uint32_t outputChannels) {
    input_ = inputChannels;
    output_ = outputChannels;
    matrix_.assign(static_cast<size_t>(input_) * output_, 0.0);
    if (input_ == output_) {
        for (uint32_t c = 0; c < input_; ++c) {
            matrix_[c * input_ + c] = 1;
        }
        return;
    }
    // First every input channel onto a stereo pair.
    std::vector<double> left(input_);
    std::vector<double> right(input_);
    if (input_ == 1) {
        left[0] = right[0] = 1;
    } else if (input_ == 2) {
        left[0] = right[1] = 1;
    } else {
        for (uint32_t i = 0; i < input_; ++i) {
            stereoWeights(speakerOf(input_, i), &left[i], &right[i]);
        }
    }
    if (output_ == 1) {
        const double minus3dB = std::sqrt(0.5);
        for (uint32_t i = 0; i < input_; ++i) {
            matrix_[i] = minus3dB * (left[i] + right[i]);
        }
    } else {
        // Two outputs, or the front pair of a larger layout.
        for (uint32_t i = 0; i < input_; ++i) {
            matrix_[i] = left[i];
            matrix_[input_ + i] = right[i];
        }
    }
    // Scale so that no output can exceed full scale.
    double largest = 0;
    for (uint32_t o = 0; o < output_; ++o) {
        double sum = 0;
        for (uint32_t i = 0; i < input_; ++i) {
            sum += std::fabs(matrix_[o * input_ + i]);
        }
        largest = std::max(largest, sum);
    }
    if (largest > 1) {
        for (double& w : matrix_) {
            w /= largest;
        }
    }
}

void ChannelMixer::mix(const double* in, size_t frames, double* out) const {
    for (size_t f = 0; f < frames; ++f) {
        const double* frame = in + f * input_;
        for (uint32_t o = 0; o < output_; ++o) {
            const double* weights = matrix_.data() + static_cast<size_t>(o) * input_;
            double sum = 0;
            for (uint32_t i = 0; i < input_; ++i) {
                sum += weights[i] * frame[i];
            }
            *out++ = sum;
        }
    }
}
