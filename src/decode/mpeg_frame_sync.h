// Cuts a byte stream into whole MPEG audio frames of one stream, dropping
// whatever lies between them (damage, junk, tags). A frame right behind the
// previous one is taken when its header is valid and agrees with the stream
// (version, layer, sample rate, mono or not); the first frame is taken as it
// comes. After bytes were dropped, a frame is taken only when a second one
// that agrees with it follows right behind, so stray sync bits in damaged
// data are not mistaken for frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MpegFrameSync {
  public:
    // Queues bytes; false when the memory could not be had (nothing queued).
    bool append(const uint8_t* data, uint32_t size);
    // The next whole frame: true with *frame and *size set (valid until the
    // next append), false when the queue holds no complete frame yet.
    bool next(const uint8_t** frame, uint32_t* size);

    // Bytes dropped so far.
    uint64_t skipped() const { return skipped_; }
    // Bytes queued and not yet given out or dropped.
    uint32_t queued() const { return static_cast<uint32_t>(bytes_.size() - head_); }

  private:
    struct Shape {
        uint8_t version = 0;
        uint8_t layer = 0;
        uint8_t sampleRateIndex = 0;
        bool mono = false;
    };
    static Shape shapeOf(const uint8_t* header);
    static bool same(const Shape& a, const Shape& b);
    // Drops n bytes at the head.
    void drop(uint32_t n);

    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
    // The stream's shape, once a frame was taken.
    bool haveShape_ = false;
    Shape shape_;
    // The head is where the previous frame ended (or the stream's start).
    bool inStep_ = true;
    uint64_t skipped_ = 0;
};
