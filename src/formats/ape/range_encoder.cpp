#include "formats/ape/range_encoder.h"

namespace {

// Cumulative frequencies (of 65536) of the overflow symbols 0..21; symbols
// from 21 to 63 have width 1 and start at 65472 + symbol.
constexpr uint16_t kCumulative[22] = {0,     19578, 36160, 48417, 56323, 60899, 63265, 64435,
                                      64971, 65232, 65351, 65416, 65447, 65466, 65476, 65482,
                                      65485, 65488, 65490, 65491, 65492, 65493};
constexpr uint32_t kEscape = 63;

}  // namespace

void RangeEncoder::start(std::vector<uint8_t>* out) {
    out_ = out;
    used_ = out->size();
    low_ = 0;
    range_ = kTop;
    buffer_ = 0;
    pending_ = 0;
}

void RangeEncoder::grow() {
    const size_t needed = used_ + pending_ + 8192;
    out_->resize(needed > out_->size() * 2 ? needed : out_->size() * 2);
}

void RangeEncoder::encodeUnchecked(int32_t residual, Model& model) {
    // Signed to unsigned: 1 -> 1, -1 -> 2, 2 -> 3 ...; INT32_MIN takes the
    // largest odd code, which decoders read back as 2^31 wrapped.
    const uint32_t r = static_cast<uint32_t>(residual);
    const uint32_t code = (residual > 0 || residual == INT32_MIN) ? 2 * r - 1 : 0u - 2 * r;

    uint32_t pivot = model.ksum >> 5;
    if (pivot == 0) {
        pivot = 1;
    }
    const uint32_t overflow = code / pivot;
    const uint32_t base = code - overflow * pivot;
    model.ksum += (code + 1) / 2 - ((model.ksum + 16) >> 5);

    if (overflow < 21) {
        encodeFrequency(kCumulative[overflow], kCumulative[overflow + 1] - kCumulative[overflow]);
    } else if (overflow < kEscape) {
        encodeFrequency(65472 + overflow, 1);
    } else {
        encodeFrequency(65472 + kEscape, 1);
        encodeFrequency(overflow >> 16, 1);
        encodeFrequency(overflow & 0xFFFF, 1);
    }

    if (pivot < 65536) {
        encodeUniform(base, pivot);
    } else {
        // The base does not fit one 16-bit step: a high part, then the low bits.
        const int bits = 32 - __builtin_clz(pivot) - 16;
        encodeUniform(base >> bits, (pivot >> bits) + 1);
        encodeUniform(base & ((1u << bits) - 1), 1u << bits);
    }
}

void RangeEncoder::finish() {
    reserve();
    normalize();
    const uint32_t last = (low_ >> 23) + 1;
    if (last > 0xFF) {
        put(static_cast<uint8_t>(buffer_ + 1));
        for (; pending_ > 0; --pending_) {
            put(0x00);
        }
    } else {
        put(buffer_);
        for (; pending_ > 0; --pending_) {
            put(0xFF);
        }
    }
    put(static_cast<uint8_t>(last));
    put(0);
    put(0);
    put(0);
    out_->resize(used_);
}
