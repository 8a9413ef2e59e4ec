// The last stage of a playback chain: queues copies of the PCM it is given
// and keeps up to five buffers playing on the wave-output device, refilling it
// as the device reports finished buffers (on the conversion thread, or on a
// thread of its own when that one is busy elsewhere). The
// conversion runs at most six chunks ahead of the device. Without a device
// the open says so, and the chain does not decode its input.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "platform/waveout/wave_out.h"

class PlaybackStage : public Stage {
  public:
    static constexpr int32_t kMaxBuffersOnDevice = 5;
    static constexpr size_t kMaxQueuedChunks = 6;

    PlaybackStage();
    ~PlaybackStage() override;

    // inputFormat: the PCM that will arrive, which the device is opened with
    // (the default output). Returns SX_W_NO_SOUND_OUTPUT, and warns with it,
    // when no output can play it (what is flushed then is discarded), else
    // S_OK.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Moves all of `input` to the end of `output`.
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    // Takes the bytes of `output` and empties it. They are queued as a chunk
    // once a twentieth of a second of audio has come (smaller pieces are
    // gathered). With six chunks queued it first waits, 10 ms at a time, for
    // the device to take one; a cancel ends the wait at once. The first
    // chunk goes to the device at once (the first waveOutStartBuffers chunks,
    // for a device that plays silence when it runs dry).
    HRESULT flush(PcmBuffer& output) override;
    // Pauses or restarts the device with the stage.
    void togglePause() override;
    // Also ends a wait of flush() or close() at once.
    void cancel() override;
    // Unless the chain was cancelled (or is paused), plays out what was
    // gathered, what is queued and what the device holds; then stops the
    // device, releases every buffer and closes it.
    HRESULT close() override;

    // For tests: the state shared with the device's thread, read under the lock.
    bool deviceOpen() const;
    int32_t buffersOnDevice() const;
    size_t queuedChunks() const;

  private:
    struct DeviceBuffer;

    static void deviceCallback(HWAVEOUT device, uint32_t message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2);
    // Queues `bytes` as a chunk (taking them; `bytes` is left empty),
    // waiting for room as flush() says; with the lock held.
    void queueChunk(PcmBuffer& bytes, std::unique_lock<std::mutex>& lock);
    // Takes the first queued chunk to the device; with the lock held.
    void sendChunk();
    // Releases the buffers the device reported and, once it reported one
    // (or ran dry), sends queued chunks while it holds fewer than five;
    // unless anyAmount, a device that ran dry only once the queue is full.
    // With the lock held.
    void serviceDevice(bool anyAmount);
    // Unprepares the buffers the device reported and keeps them for later
    // chunks; with the lock held.
    void releaseFinished();
    // Keeps a buffer for a later chunk, or frees it; with the lock held.
    void keepSpare(std::unique_ptr<DeviceBuffer> buffer);
    // The refill thread: services the device every few milliseconds, for
    // when the conversion thread is busy elsewhere.
    void refill();
    void notePlayed(uint64_t bytes);

    HWAVEOUT device_ = nullptr;
    WAVEFORMATEX deviceFormat_{};
    // Pieces smaller than minChunk_ bytes, gathered into the next chunk; used
    // by the conversion thread only.
    uint32_t minChunk_ = 1;
    PcmBuffer gathered_;

    mutable std::mutex lock_;
    // A wait of flush() or close() for the device.
    std::condition_variable changed_;
    // The refill thread's sleep, ended early only to quit.
    std::condition_variable refillWake_;
    // Guarded by lock_.
    std::deque<std::unique_ptr<DeviceBuffer>> queue_;
    std::vector<std::unique_ptr<DeviceBuffer>> spare_;  // done with, for the next chunks
    bool started_ = false;
    bool stopping_ = false;  // no more refills
    bool quit_ = false;      // the refill thread ends
    // Also changed by the device callback, which takes the lock only to wake
    // a waiting thread: the device's thread never waits for the conversion.
    std::atomic<int32_t> buffersOnDevice_{0};
    std::atomic<WAVEHDR*> finished_{nullptr};  // reported, not yet released (via lpNext)
    std::atomic<bool> refillDue_{false};       // a buffer finished since the last refill
    std::atomic<int32_t> waiting_{0};          // threads waiting for the device
    std::atomic<uint64_t> playedBytes_{0};
    std::thread refiller_;
};

extern const OutputEntry kPlaybackOutputEntry;
