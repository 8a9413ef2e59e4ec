// The device behind a wave-output handle: a queue of the caller's buffers and
// a thread that plays them into an AudioSink in slices, one buffer after the
// other, and reports each finished buffer to the callback.
#pragma once

#include <semaphore.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/waveout/audio_sink.h"
#include "platform/waveout/wave_out.h"

class WaveOutDevice {
  public:
    // sink: opened for format. callback may be null.
    WaveOutDevice(std::unique_ptr<AudioSink> sink, const WAVEFORMATEX& format, WaveOutProc callback,
                  uintptr_t instance);
    // Stops the thread (as close() does, dropping what is still queued).
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    // Sends WOM_OPEN and starts the thread.
    void start();
    MMRESULT prepare(WAVEHDR* header);
    MMRESULT unprepare(WAVEHDR* header);
    MMRESULT write(WAVEHDR* header);
    void pause();
    void restart();
    // Returns once the queue was dropped and every buffer in it reported.
    void reset();
    // WAVERR_STILLPLAYING while buffers are queued; otherwise ends the
    // thread, plays out and closes the sink, and sends WOM_CLOSE.
    MMRESULT close();

  private:
    void run();
    // Marks the buffer done and reports it; called on the thread with the
    // lock held, which it releases around the callback.
    void finish(WAVEHDR* header, std::unique_lock<std::mutex>& lock);
    void notify(uint32_t message, uintptr_t param);
    // Wakes the thread if it waits for work; lets go of the lock first, so
    // that the thread does not wake up to a held lock.
    void wakeThread(std::unique_lock<std::mutex>& lock);
    // Waits, without the lock, until wakeThread is called.
    void waitForWork(std::unique_lock<std::mutex>& lock);
    void stopThread();

    std::unique_ptr<AudioSink> sink_;
    WaveOutProc callback_;
    uintptr_t instance_;
    // Bytes given to the sink at a time, so that pause and reset act soon.
    size_t slice_;

    std::mutex mutex_;
    // Rung to wake the thread while it waits for work (threadIdle_): a
    // semaphore, so that a wake-up costs as few system calls as it can.
    sem_t bell_;
    std::condition_variable resetDone_;
    // Guarded by mutex_. The dwFlags of the buffers are changed atomically:
    // preparing and unpreparing take no lock.
    std::deque<WAVEHDR*> queue_;
    size_t played_ = 0;  // bytes of the first queued buffer given to the sink
    bool paused_ = false;
    bool sinkPaused_ = false;
    bool closing_ = false;
    bool sinkFailed_ = false;
    bool threadIdle_ = false;
    uint64_t resetsAsked_ = 0;
    uint64_t resetsDone_ = 0;
    std::thread thread_;
};
