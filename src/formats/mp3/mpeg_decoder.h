// MPEG audio (Layers I, II and III of MPEG 1, 2 and 2.5) to 16-bit PCM over
// libmpg123 in feed mode: the caller pushes file bytes in and pulls one
// decoded frame at a time out. Gapless: the encoder delay and padding that a
// LAME tag declares are removed. One decoder serves one stream.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/mp3/mpeg_frame_sync.h"
#include "util/hresult.h"

struct mpg123_handle_struct;

class MpegDecoder {
  public:
    enum Result : int32_t {
        Ok = 0,        // one frame decoded; `produced` bytes of PCM written
        NeedMore = 1,  // the queue holds no complete next frame; nothing written
        Error = -1,    // no room, no memory, or the last frames failed to decode
    };
    // The PCM of the largest frame: 1152 samples, 2 channels, 2 bytes.
    static constexpr uint32_t kMinOutputCapacity = 4608;

    // Creates the handle; status() tells whether that worked. Without
    // `gapless` every frame's samples come out, a LAME tag's delay and
    // padding included.
    explicit MpegDecoder(bool gapless = true);
    ~MpegDecoder();
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    // S_OK, or why the decoder could not be created (then Decode gives Error).
    HRESULT status() const { return status_; }

    // Turns the cut of a LAME tag's delay and padding on or off. Call before
    // the first Decode.
    void setGapless(bool gapless);

    // Makes every frame come out as `channels` channels at `sampleRate` Hz,
    // duplicating, mixing or resampling when the stream differs. Call before
    // the first Decode. Without it the stream's own layout and rate come out
    // (two channels for every mode but mono). Values that MPEG audio cannot
    // have are ignored.
    void setOutputFormat(uint32_t sampleRate, uint16_t channels);

    // With outputCapacity of at least kMinOutputCapacity: queues all inputSize
    // bytes of input (which may be null with size 0, to pull only) whatever
    // the result, then decodes at most one frame into output. With less room:
    // Error at once, and nothing is queued. `produced` receives the bytes
    // written (0 unless Ok). Bytes that are no frame of the stream (damage,
    // junk, tags, unusable headers) are skipped within the call; a frame the
    // library fails on is dropped and the next one tried, and Error comes
    // back only when no frame is left to try.
    Result Decode(const uint8_t* input, uint32_t inputSize, uint8_t* output,
                  uint32_t outputCapacity, uint32_t* produced);

    // Nothing more will be fed: the frames at the end of the queue are
    // decoded without waiting for what would follow them.
    void endOfInput() { sync_.setEnd(); }

    // The cause of the last Error as one of our codes (S_OK when none).
    HRESULT lastError() const { return lastError_; }

  private:
    Result fail(int mpg123Code);
    // Sets or clears the library's gapless flag; its code.
    int gaplessFlag(bool gapless);

    mpg123_handle_struct* handle_ = nullptr;
    HRESULT status_ = S_OK;
    HRESULT lastError_ = S_OK;
    // PCM of a frame that did not fit the caller's room (only when resampling
    // upwards makes a frame longer than kMinOutputCapacity).
    std::vector<uint8_t> pending_;
    // The queue of fed bytes, given to the library one whole frame at a time.
    MpegFrameSync sync_;
    uint32_t pendingOffset_ = 0;
    // Frames given to the library, and the sync's dropped bytes at the last.
    uint64_t framesFed_ = 0;
    uint64_t skippedAtFeed_ = 0;
};
