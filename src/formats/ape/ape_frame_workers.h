// Frames encoded on several threads: each worker has its own ApeFrameEncoder
// and takes the oldest frame not yet started; the frames come back in the
// order they were queued, so the file is the one a single encoder writes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct FfmpegApi;

class ApeFrameWorkers {
  public:
    // Up to `threads` workers (started as frames arrive) for frames of
    // frameBytes bytes of PCM of the given level, bits and channels; at most
    // threads + 1 frames are held at a time. The encoders take their CRCs
    // from ffmpeg, which must outlive the workers.
    ApeFrameWorkers(const FfmpegApi& ffmpeg, int level, int bits, int channels, uint32_t threads,
                    size_t frameBytes);
    // Stops the workers: a frame being encoded is finished, queued ones are
    // dropped.
    ~ApeFrameWorkers();
    ApeFrameWorkers(const ApeFrameWorkers&) = delete;
    ApeFrameWorkers& operator=(const ApeFrameWorkers&) = delete;

    // The buffer for the next frame's PCM (frameBytes bytes), or null while
    // every buffer is queued: take the oldest frame first. Throws
    // std::bad_alloc.
    uint8_t* buffer();
    // Queues the first `blocks` blocks of the buffer as the next frame.
    // Throws std::system_error when no worker can be started.
    void submit(uint32_t blocks);
    // Frames queued and not yet taken.
    size_t queued() const;
    // The oldest frame is encoded.
    bool oldestDone() const;
    // Waits for the oldest frame, moves its encoded bytes into out and its
    // blocks into *blocks, and frees its buffer. False when its encoding ran
    // out of memory.
    bool takeOldest(std::vector<uint8_t>& out, uint32_t* blocks);

  private:
    struct Frame {
        std::vector<uint8_t> pcm;
        std::vector<uint8_t> encoded;
        uint32_t blocks = 0;
        enum class State { Free, Filling, Queued, Encoding, Done, Failed } state = State::Free;
    };

    void work();

    const FfmpegApi& ffmpeg_;
    const int level_;
    const int bits_;
    const int channels_;
    const uint32_t maxThreads_;
    const size_t frameBytes_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    // Owned by the caller's thread except for their state and bytes, which
    // change under the lock.
    std::vector<std::unique_ptr<Frame>> frames_;
    std::deque<Frame*> order_;  // queued frames, oldest first
    Frame* filling_ = nullptr;
    std::vector<std::thread> workers_;
};
