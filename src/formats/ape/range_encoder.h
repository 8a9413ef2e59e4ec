// The range coder of version 3990 frames and the coding of residuals on it.
// Bytes come out in the frame's logical order, appended to a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RangeEncoder {
  public:
    // The state of one channel's residual model; reset at every frame.
    struct Model {
        uint32_t ksum = 16384;
    };

    // Starts a frame: the coder's state is reset and its bytes go to the end
    // of `out` (which keeps what it holds).
    void start(std::vector<uint8_t>* out);
    // Codes one residual with the channel's model, and updates the model.
    void encode(int32_t residual, Model& model) {
        reserve();
        encodeUnchecked(residual, model);
    }
    // Ends the frame: flushes the coder's remaining bytes.
    void finish();

  private:
    static constexpr uint32_t kTop = 1u << 31;
    static constexpr uint32_t kBottom = 1u << 23;

    void encodeUnchecked(int32_t residual, Model& model);
    void normalize() {
        while (range_ <= kBottom) {
            shift();
        }
    }
    // Moves the top byte of low out. The byte above it waits in buffer_ (and
    // runs of 0xFF in pending_) until a carry out of low can no longer change it.
    void shift() {
        if (low_ < (0xFFu << 23)) {
            put(buffer_);
            for (; pending_ > 0; --pending_) {
                put(0xFF);
            }
            buffer_ = static_cast<uint8_t>(low_ >> 23);
        } else if ((low_ & kTop) != 0) {
            put(static_cast<uint8_t>(buffer_ + 1));
            for (; pending_ > 0; --pending_) {
                put(0x00);
            }
            buffer_ = static_cast<uint8_t>(low_ >> 23);
        } else {
            ++pending_;
        }
        low_ = (low_ << 8) & (kTop - 1);
        range_ <<= 8;
    }
    void put(uint8_t byte) { (*out_)[used_++] = byte; }
    // Makes room for the bytes one residual can release: the waiting run of
    // pending bytes and a few more.
    void reserve() {
        if (out_->size() - used_ < 64 + static_cast<size_t>(pending_)) {
            grow();
        }
    }
    void grow();
    void encodeFrequency(uint32_t cumulative, uint32_t width) {
        normalize();
        const uint32_t step = range_ >> 16;
        low_ += step * cumulative;
        range_ = step * width;
    }
    void encodeUniform(uint32_t value, uint32_t outcomes) {
        normalize();
        const uint32_t step = range_ / outcomes;
        low_ += step * value;
        range_ = step;
    }

    std::vector<uint8_t>* out_ = nullptr;
    size_t used_ = 0;
    uint32_t low_ = 0;
    uint32_t range_ = kTop;
    uint8_t buffer_ = 0;
    uint32_t pending_ = 0;
};
