/*
 * Spreads frame encoding over worker threads behind an ordered queue. The caller's thread obtains
 * a buffer, fills it, submits it and later takes the oldest frame, while workers move queued
 * frames to done or failed. Frames leave the queue only from its front, so the output order is the
 * submission order whichever worker finishes first. One mutex guards the queue and the frame
 * states, and one condition variable wakes both workers and the caller.
 */
#include "formats/ape/ape_frame_workers.h"

#include <algorithm>
#include <new>

#include "formats/ape/ape_frame_encoder.h"

ApeFrameWorkers::ApeFrameWorkers(const FfmpegApi& ffmpeg, int level, int bits, int channels,
                                 uint32_t threads, size_t frameBytes)
    : ffmpeg_(ffmpeg),
      level_(level),
      bits_(bits),
      channels_(channels),
      maxThreads_(std::max(1u, threads)),
      frameBytes_(frameBytes) {}

// The flag is set under the lock so that a worker cannot miss it between testing its condition and
// going to sleep.
ApeFrameWorkers::~ApeFrameWorkers() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

// Until submit is called, repeated calls return the same buffer.
uint8_t* ApeFrameWorkers::buffer() {
    std::lock_guard<std::mutex> hold(lock_);
    if (filling_ == nullptr) {
        for (const std::unique_ptr<Frame>& frame : frames_) {
            if (frame->state == Frame::State::Free) {
                filling_ = frame.get();
                break;
            }
        }
    }
    // Allows one buffer more than there are threads: with 4 threads, the fifth can be filled while
    // four are being encoded.
    if (filling_ == nullptr && frames_.size() <= maxThreads_) {
        auto frame = std::make_unique<Frame>();
        frame->pcm.resize(frameBytes_);
        frames_.push_back(std::move(frame));
        filling_ = frames_.back().get();
    }
    if (filling_ == nullptr) {
        return nullptr;
    }
    filling_->state = Frame::State::Filling;
    return filling_->pcm.data();
}

void ApeFrameWorkers::submit(uint32_t blocks) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (filling_ == nullptr) {
            return;
        }
        filling_->blocks = blocks;
        filling_->state = Frame::State::Queued;
        order_.push_back(filling_);
        filling_ = nullptr;
    }
    changed_.notify_all();
    // A worker more while there are frames for it.
    if (workers_.size() < maxThreads_ && workers_.size() < queued()) {
        // Reached with the lock released, because queued() takes it itself. That count includes
        // finished frames not yet taken.
        workers_.emplace_back(&ApeFrameWorkers::work, this);
    }
}

size_t ApeFrameWorkers::queued() const {
    std::lock_guard<std::mutex> hold(lock_);
    return order_.size();
}

bool ApeFrameWorkers::oldestDone() const {
    std::lock_guard<std::mutex> hold(lock_);
    return !order_.empty() && (order_.front()->state == Frame::State::Done ||
                               order_.front()->state == Frame::State::Failed);
}

bool ApeFrameWorkers::takeOldest(std::vector<uint8_t>& out, uint32_t* blocks) {
    std::unique_lock<std::mutex> hold(lock_);
    if (order_.empty()) {
        return false;
    }
    Frame* frame = order_.front();
    changed_.wait(hold, [frame] {
        return frame->state == Frame::State::Done || frame->state == Frame::State::Failed;
    });
    order_.pop_front();
    const bool encoded = frame->state == Frame::State::Done;
    // Hands over the bytes without copying. The frame receives the caller's old storage, which
    // must be emptied because the encoder appends to it.
    out.swap(frame->encoded);
    frame->encoded.clear();
    *blocks = frame->blocks;
    frame->state = Frame::State::Free;
    return encoded;
}

void ApeFrameWorkers::work() {
    std::unique_ptr<ApeFrameEncoder> encoder;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        Frame* frame = nullptr;
        // Several workers may wake for one frame; those that find nothing queued go back to sleep.
        changed_.wait(hold, [this, &frame] {
            const auto next = std::find_if(order_.begin(), order_.end(), [](const Frame* f) {
                return f->state == Frame::State::Queued;
            });
            frame = next != order_.end() ? *next : nullptr;
            return stopping_ || frame != nullptr;
        });
        if (stopping_) {
            return;
        }
        frame->state = Frame::State::Encoding;
        // Encoding runs unlocked so that workers overlap. The Encoding state keeps the other
        // workers and buffer() away from this frame meanwhile.
        hold.unlock();
        bool encoded = true;
        // An exception leaving a thread function would terminate the process, so running out of
        // memory becomes a failed frame. If building the encoder failed, the next frame tries
        // again.
        try {
            if (encoder == nullptr) {
                encoder = std::make_unique<ApeFrameEncoder>(ffmpeg_, level_, bits_, channels_);
            }
            encoder->encode(frame->pcm.data(), frame->blocks, frame->encoded);
        } catch (const std::bad_alloc&) {
            encoded = false;
        }
        hold.lock();
        frame->state = encoded ? Frame::State::Done : Frame::State::Failed;
        changed_.notify_all();
    }
}
