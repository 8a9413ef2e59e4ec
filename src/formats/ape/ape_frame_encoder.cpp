/*
 * Turns one run of PCM into a self-contained frame. encode writes a checksum word and, for silent
 * or identical channels, a code word, then starts the range coder and chooses a path by sample
 * width, channel count and level. Stereo becomes a difference and a midpoint signal, which pass
 * through the predictors, the NN filters and the range coder in chunks; mono and identical
 * channels run through a one-channel form of the same path. The adaptive state is cleared before
 * each frame, so a frame's bytes depend only on its own PCM and the settings, and separate
 * encoders can share the work.
 */
#include "formats/ape/ape_frame_encoder.h"

#include <algorithm>
#include <cstring>

#include "util/ffmpeg_api.h"

namespace {

// Blocks taken through each stage at a time.
constexpr int kChunk = 2048;

struct FilterSpec {
    int order;
    int shift;
};

// The NN filters of each level, in the order the encoder applies them (the
// decoder runs them in reverse).
std::vector<FilterSpec> filtersOf(int level) {
    switch (level) {
        case 2000:
            return {{16, 11}};
        case 3000:
            return {{64, 11}};
        case 4000:
            return {{256, 13}, {32, 10}};
        case 5000:
            return {{1280, 15}, {256, 13}, {16, 11}};
        default:
            // Level 1000 ends up here: with no filters, the predictor residuals go straight to the
            // range coder.
            return {};
    }
}

// Loads one little-endian sample as a signed value centred on zero, which the predictors work on.
// An unsupported width would be read as 24-bit.
template <int kBits>
int32_t sampleAt(const uint8_t* p) {
    if constexpr (kBits == 8) {
        // Unsigned 8-bit PCM has its midpoint at 128, so byte 128 gives 0 and byte 0 gives -128.
        return static_cast<int32_t>(p[0]) - 128;
    } else if constexpr (kBits == 16) {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    } else {
        const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16);
        // Moves bit 23 into the sign position, then shifts back to spread it: FF FF FF is
        // 0x00FFFFFF, becomes 0xFFFFFF00 and ends as -1.
        return static_cast<int32_t>(u << 8) >> 8;
    }
}

// High byte first, unlike the PCM: 0x80000004 is appended as 80 00 00 04.
void putBe32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

ApeFrameEncoder::ApeFrameEncoder(const FfmpegApi& ffmpeg, int level, int bits, int channels,
                                 NNFilter::Kernel kernel)
    : ffmpeg_(ffmpeg),
      level_(level),
      bits_(bits),
      channels_(channels),
      blockAlign_(bits / 8 * channels),
      y_(kChunk),
      x_(kChunk + 1),
      ry_(kChunk),
      rx_(kChunk) {
    // Both channels get the same list of filters, which lets the stereo path pair them by index.
    // With one channel, filters_[1] stays empty.
    for (const FilterSpec& spec : filtersOf(level)) {
        for (int c = 0; c < channels; ++c) {
            filters_[c].push_back(std::make_unique<NNFilter>(spec.order, spec.shift, kernel));
        }
    }
}

// Must run before each frame's residuals are coded: a decoder starts each frame from a fresh
// state, so anything learned from the previous frame would make the two drift apart.
void ApeFrameEncoder::reset() {
    for (int c = 0; c < 2; ++c) {
        narrow_[c].reset();
        wide_[c].reset();
        for (auto& f : filters_[c]) {
            f->reset();
        }
        model_[c] = RangeEncoder::Model();
    }
    lastX_ = 0;
}

uint32_t ApeFrameEncoder::specialCode(const uint8_t* pcm, uint32_t blocks) const {
    const size_t bytes = static_cast<size_t>(blocks) * blockAlign_;
    // Silence is the midpoint of the format, which for unsigned 8-bit samples is 0x80 rather than
    // zero.
    const uint8_t zero = bits_ == 8 ? 0x80 : 0x00;
    if (channels_ == 1) {
        return std::all_of(pcm, pcm + bytes, [zero](uint8_t b) { return b == zero; }) ? kMonoSilence
                                                                                      : 0;
    }
    const int width = bits_ / 8;
    bool firstSilent = true;
    bool secondSilent = true;
    bool same = true;
    // Stops as soon as all three properties are disproved, so ordinary stereo usually costs a few
    // blocks. With zero blocks nothing is disproved and the frame counts as silent.
    for (const uint8_t* p = pcm; p < pcm + bytes && (same || firstSilent || secondSilent);
         p += blockAlign_) {
        for (int i = 0; i < width; ++i) {
            firstSilent = firstSilent && p[i] == zero;
            secondSilent = secondSilent && p[width + i] == zero;
            same = same && p[i] == p[width + i];
        }
    }
    // Only the codes every decoder reads alike: both channels silent, or the
    // channels identical. One silent channel alone is coded as plain stereo.
    if (firstSilent && secondSilent) {
        // Has to be decided before the identical-channel case, because two silent channels are
        // also identical.
        return kStereoSilence;
    }
    return same ? kPseudoStereo : 0;
}

void ApeFrameEncoder::filter(int channel, int32_t* data, int count) {
    for (auto& f : filters_[channel]) {
        f->compress(data, count);
    }
}

template <int kBits, typename Predictor>
void ApeFrameEncoder::encodeBlocks(const uint8_t* pcm, uint32_t blocks, Predictor* predictors) {
    constexpr int kWidth = kBits / 8;
    // x_[0] holds the X before the chunk: Y is predicted from the previous X,
    // X from the current Y.
    int32_t* x = x_.data() + 1;
    int32_t* y = y_.data();
    for (uint32_t done = 0; done < blocks;) {
        const int n = static_cast<int>(std::min<uint32_t>(kChunk, blocks - done));
        const uint8_t* p = pcm + static_cast<size_t>(done) * blockAlign_;
        // Carries the last X over the chunk boundary, so cutting the frame into chunks does not
        // change the prediction.
        x_[0] = lastX_;
        for (int i = 0; i < n; ++i, p += blockAlign_) {
            const int32_t first = sampleAt<kBits>(p);
            const int32_t second = sampleAt<kBits>(p + kWidth);
            // The halving truncates toward zero, and a decoder has to undo it in the same way. For
            // first 15 and second 10, y is -5, y / 2 is -2 and x is 13; then 13 + 2 gives 15 back
            // and 15 - 5 gives 10. An arithmetic shift would make -3 of the half and change x.
            y[i] = second - first;
            x[i] = first + y[i] / 2;
        }
        lastX_ = x[n - 1];
        // Passing x - 1 pairs y[i] with the X of the block before it, since a decoder does not
        // have the current X yet when it restores Y.
        predictors[0].compress(y, x - 1, ry_.data(), n);
        predictors[1].compress(x, y, rx_.data(), n);
        for (size_t k = 0; k < filters_[0].size(); ++k) {
            NNFilter::compressPair(*filters_[0][k], ry_.data(), *filters_[1][k], rx_.data(), n);
        }
        // Both signals share one coder but keep separate models. Y comes before X in each block,
        // and this interleaving is part of the bitstream.
        for (int i = 0; i < n; ++i) {
            coder_.encode(ry_[i], model_[0]);
            coder_.encode(rx_[i], model_[1]);
        }
        done += static_cast<uint32_t>(n);
    }
}

// Reads only the first channel of each block while stepping by the whole block, so identical
// stereo is coded once through the same code as real mono.
template <int kBits>
void ApeFrameEncoder::encodeMono(const uint8_t* pcm, uint32_t blocks) {
    // The B input of the one predictor is all zero.
    std::fill(x_.begin(), x_.end(), 0);
    for (uint32_t done = 0; done < blocks;) {
        const int n = static_cast<int>(std::min<uint32_t>(kChunk, blocks - done));
        const uint8_t* p = pcm + static_cast<size_t>(done) * blockAlign_;
        for (int i = 0; i < n; ++i, p += blockAlign_) {
            y_[i] = sampleAt<kBits>(p);
        }
        narrow_[0].compress(y_.data(), x_.data(), ry_.data(), n);
        filter(0, ry_.data(), n);
        for (int i = 0; i < n; ++i) {
            coder_.encode(ry_[i], model_[0]);
        }
        done += static_cast<uint32_t>(n);
    }
}

template <int kBits>
void ApeFrameEncoder::encodeAs(const uint8_t* pcm, uint32_t blocks, bool mono) {
    // The decoder this must match sums the stereo predictor in 64 bits at the
    // insane level and in 32 bits otherwise; its one-channel path is 32-bit.
    if (mono) {
        encodeMono<kBits>(pcm, blocks);
    } else if (level_ == 5000) {
        encodeBlocks<kBits>(pcm, blocks, wide_);
    } else {
        encodeBlocks<kBits>(pcm, blocks, narrow_);
    }
}

void ApeFrameEncoder::encode(const uint8_t* pcm, uint32_t blocks, std::vector<uint8_t>& out) {
    const size_t bytes = static_cast<size_t>(blocks) * blockAlign_;
    const uint32_t crc =
        ~ffmpeg_.av_crc(ffmpeg_.av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, pcm, bytes);
    const uint32_t code = specialCode(pcm, blocks);
    // The CRC gives up its lowest bit to free the top one as the flag for a following code word: a
    // CRC of 0xFFFFFFFF is stored as 0x7FFFFFFF, or as 0xFFFFFFFF when a code follows.
    putBe32(out, (crc >> 1) | (code != 0 ? 0x80000000u : 0));
    if (code != 0) {
        putBe32(out, code);
    }

    reset();
    coder_.start(&out);
    // A silent frame carries no residuals, as its code says everything, but the coder is still
    // started and finished around the empty content.
    const bool silent = code == kMonoSilence || code == kStereoSilence;
    if (!silent) {
        const bool mono = channels_ == 1 || code == kPseudoStereo;
        switch (bits_) {
            case 8:
                encodeAs<8>(pcm, blocks, mono);
                break;
            case 16:
                encodeAs<16>(pcm, blocks, mono);
                break;
            default:
                encodeAs<24>(pcm, blocks, mono);
                break;
        }
    }
    coder_.finish();
}
