/*
 * Plays queued WAVEHDR buffers into an AudioSink on a thread of the device's own. Callers only
 * change state under mutex_ (the queue, the pause flag, the reset counter, closing_) and ring
 * bell_ if the thread sleeps; run() sees the change and makes the play, pause, resume and drop
 * calls on the sink. The lock is released around sink calls and callbacks, so run() looks at the
 * state afresh after each step. start() comes first, and the sink is closed only after the thread
 * was joined.
 */
#include "platform/waveout/wave_out_device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

// Slices of about 50 ms: pause and reset act within that, and a buffer of a
// decoded MP3 frame goes to the output in one piece.
constexpr uint32_t kSlicesPerSecond = 20;

// At 44100 Hz with 4-byte frames this is 2205 frames, 8820 bytes. The lower bounds keep a slice
// from being 0, with which run() would never advance.
size_t sliceBytes(const WAVEFORMATEX& format) {
    const size_t frame = std::max<size_t>(format.nBlockAlign, 1);
    const size_t frames = std::max<size_t>(format.nSamplesPerSec / kSlicesPerSecond, 1);
    return frame * frames;
}

}  // namespace

WaveOutDevice::WaveOutDevice(std::unique_ptr<AudioSink> sink, const WAVEFORMATEX& format,
                             WaveOutProc callback, uintptr_t instance)
    : sink_(std::move(sink)), callback_(callback), instance_(instance), slice_(sliceBytes(format)) {
    sem_init(&bell_, 0, 0);
}

WaveOutDevice::~WaveOutDevice() {
    // Joinable means started and not yet closed. The reset comes first because a closing thread
    // that is not paused plays its queue out before it ends.
    if (thread_.joinable()) {
        reset();
        stopThread();
        sink_->close();
    }
    sem_destroy(&bell_);
}

void WaveOutDevice::start() {
    // Sent on the caller's thread before the player exists, so it precedes every WOM_DONE.
    notify(WOM_OPEN, 0);
    thread_ = std::thread(&WaveOutDevice::run, this);
}

MMRESULT WaveOutDevice::prepare(WAVEHDR* header) {
    std::atomic_ref<uint32_t> flags(header->dwFlags);
    if ((flags.load() & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    flags.fetch_or(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::unprepare(WAVEHDR* header) {
    std::atomic_ref<uint32_t> flags(header->dwFlags);
    if ((flags.load() & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    flags.fetch_and(~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutDevice::write(WAVEHDR* header) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::atomic_ref<uint32_t> flags(header->dwFlags);
    const uint32_t now = flags.load();
    if ((now & WHDR_PREPARED) == 0) {
        return WAVERR_UNPREPARED;
    }
    if ((now & WHDR_INQUEUE) != 0 || closing_) {
        return WAVERR_STILLPLAYING;
    }
    // A buffer played before, with flags 0x03 (prepared, done), becomes 0x12 (prepared, in queue).
    flags.store((now & ~WHDR_DONE) | WHDR_INQUEUE);
    queue_.push_back(header);
    // A busy thread finds the buffer by itself.
    if (!paused_) {
        wakeThread(lock);
    }
    return MMSYSERR_NOERROR;
}

void WaveOutDevice::pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    paused_ = true;
    wakeThread(lock);
}

void WaveOutDevice::restart() {
    std::unique_lock<std::mutex> lock(mutex_);
    paused_ = false;
    wakeThread(lock);
}

void WaveOutDevice::reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Tickets let overlapping resets share one drop: with 1 and 2 handed out, the thread may
    // answer both by setting resetsDone_ to 2. Called from the callback, this would wait for its
    // own thread.
    const uint64_t ticket = ++resetsAsked_;
    wakeThread(lock);
    lock.lock();
    resetDone_.wait(lock, [&] { return resetsDone_ >= ticket; });
}

MMRESULT WaveOutDevice::close() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!queue_.empty()) {
            return WAVERR_STILLPLAYING;
        }
    }
    // The last buffer leaves the queue before its callback runs; the join waits for that callback,
    // so WOM_CLOSE comes last.
    stopThread();
    sink_->close();
    notify(WOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

void WaveOutDevice::stopThread() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = true;
        wakeThread(lock);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WaveOutDevice::wakeThread(std::unique_lock<std::mutex>& lock) {
    // Clearing threadIdle_ here lets only the first caller post, so the semaphore never counts
    // above 1. The lock comes back released.
    const bool ring = threadIdle_;
    threadIdle_ = false;
    lock.unlock();
    if (ring) {
        sem_post(&bell_);
    }
}

void WaveOutDevice::waitForWork(std::unique_lock<std::mutex>& lock) {
    // Set before the lock is released: a wake-up that arrives before sem_wait is then kept in the
    // semaphore and not lost.
    threadIdle_ = true;
    lock.unlock();
    while (sem_wait(&bell_) != 0 && errno == EINTR) {
    }
    lock.lock();
}

void WaveOutDevice::notify(uint32_t message, uintptr_t param) {
    if (callback_ != nullptr) {
        callback_(this, message, instance_, param, 0);
    }
}

void WaveOutDevice::finish(WAVEHDR* header, std::unique_lock<std::mutex>& lock) {
    std::atomic_ref<uint32_t> flags(header->dwFlags);
    // Needs no read-modify-write, as prepare, unprepare and write leave the flags alone while
    // WHDR_INQUEUE is set. After this store the owner may free the header, so only its address is
    // used.
    flags.store((flags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
    lock.unlock();
    notify(WOM_DONE, reinterpret_cast<uintptr_t>(header));
    lock.lock();
}

void WaveOutDevice::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (!(closing_ || resetsAsked_ != resetsDone_ || paused_ != sinkPaused_ ||
                 (!paused_ && !queue_.empty()))) {
            waitForWork(lock);
        }
        // Resets go before pause changes, and both before playing or ending. A reset asked for
        // while the lock is released keeps the counters unequal and gets another round.
        if (resetsAsked_ != resetsDone_) {
            const uint64_t asked = resetsAsked_;
            std::deque<WAVEHDR*> dropped;
            dropped.swap(queue_);
            played_ = 0;
            lock.unlock();
            sink_->drop();
            lock.lock();
            for (WAVEHDR* header : dropped) {
                finish(header, lock);
            }
            // Set only after all dropped buffers were reported, which is what reset() promises its
            // caller.
            resetsDone_ = asked;
            resetDone_.notify_all();
            continue;
        }
        if (paused_ != sinkPaused_) {
            const bool pausing = paused_;
            // Noted before the lock is released, so a change of paused_ during the sink call shows
            // up as a new difference.
            sinkPaused_ = pausing;
            lock.unlock();
            if (pausing) {
                sink_->pause();
            } else {
                sink_->resume();
            }
            lock.lock();
            continue;
        }
        if (queue_.empty() || paused_) {
            if (closing_) {
                return;
            }
            continue;
        }
        // Only this thread takes buffers off the queue, so the first one
        // stays in place while the lock is released.
        WAVEHDR* header = queue_.front();
        // With slices of 8820 bytes, a 20000-byte buffer goes out as 8820, 8820 and 2360. If the
        // sink takes less than offered, the rest is offered again in the next round.
        const size_t left = header->dwBufferLength - played_;
        const size_t n = std::min(slice_, left);
        long took = static_cast<long>(n);
        const bool failed = sinkFailed_;
        lock.unlock();
        if (!failed && n > 0) {
            took = sink_->play(header->lpData + played_, n);
        }
        lock.lock();
        if (took < 0) {
            // A failed output takes nothing more; the buffers are still
            // reported, so that their owner does not wait for ever.
            sinkFailed_ = true;
            took = static_cast<long>(n);
        }
        played_ += static_cast<size_t>(took);
        if (played_ >= header->dwBufferLength) {
            // Removed before it is reported, because the owner may free the buffer as soon as the
            // callback has it.
            queue_.pop_front();
            played_ = 0;
            finish(header, lock);
        }
    }
}
