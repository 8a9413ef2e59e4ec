// Cuts a byte stream into whole MPEG audio frames of one stream, dropping
// whatever lies between them (damage, junk, tags). A frame right behind the
// previous one is taken when its header is valid and agrees with the stream
// (version, layer, sample rate, mono or not). The first frame, and the first
// after dropped bytes, is taken only where a stream starts (a run of
// agreeing frames, mpeg::streamStartsAt), so stray sync bits in damaged data
// are not mistaken for frames.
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

    // Nothing more will be appended: the last frames need no run behind them.
    void setEnd() { end_ = true; }

    // Bytes dropped so far.
    uint64_t skipped() const { return skipped_; }
    // Bytes queued and not yet given out or dropped.
    uint32_t queued() const { return static_cast<uint32_t>(bytes_.size() - head_); }

  private:
    // Drops n bytes at the head.
    void drop(uint32_t n);

    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
    // The header of the last frame taken, once there is one.
    uint8_t header_[4] = {};
    bool haveHeader_ = false;
    // The head is where the previous frame ended (or the stream's start).
    bool inStep_ = true;
    uint64_t skipped_ = 0;
    bool end_ = false;
};
