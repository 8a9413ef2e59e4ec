// A sound output for tests with a clock of its own: the wave-output layer's
// thread may play only as many bytes as the test has let the clock run, so a
// test decides when each buffer finishes. Installed for the life of the
// object as the sink every waveOutOpen creates.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/waveout/audio_sink.h"
#include "platform/waveout/wave_out.h"

namespace sxtest {

class FakeAudioOutput {
  public:
    struct Counts {
        int opens = 0;
        int pauses = 0;
        int resumes = 0;
        int drops = 0;
        int closes = 0;
        int playsWhilePaused = 0;
    };

    FakeAudioOutput() {
        current() = this;
        previous_ = setAudioSinkFactory(&makeSink);
    }
    ~FakeAudioOutput() {
        setAudioSinkFactory(previous_);
        current() = nullptr;
    }
    FakeAudioOutput(const FakeAudioOutput&) = delete;
    FakeAudioOutput& operator=(const FakeAudioOutput&) = delete;

    // Lets the clock run on by `bytes` of audio.
    void advance(uint64_t bytes) {
        std::lock_guard<std::mutex> hold(mutex_);
        clock_ += bytes;
        changed_.notify_all();
    }
    // From now on the output takes everything at once.
    void runFree() { advance(std::numeric_limits<uint64_t>::max() / 2); }
    // The next opens fail, as on a machine without sound.
    void refuseOpens() {
        std::lock_guard<std::mutex> hold(mutex_);
        refuse_ = true;
    }

    // Waits up to ten seconds for `condition`, evaluated under the lock.
    bool waitUntil(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), condition);
    }

    // Read under the lock (or after waitUntil).
    std::vector<uint8_t> played() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return played_;
    }
    uint64_t playedBytes() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return played_.size();
    }
    int count(int Counts::*which) const {
        std::lock_guard<std::mutex> hold(mutex_);
        return counts_.*which;
    }

    // For waitUntil conditions, which run under the lock.
    const Counts& counts() const { return counts_; }
    uint64_t playedUnlocked() const { return played_.size(); }
    bool sinkPaused() const { return paused_; }

  private:
    class Sink : public AudioSink {
      public:
        explicit Sink(FakeAudioOutput& output) : output_(output) {}
        bool open(const WAVEFORMATEX&) override { return output_.open(); }
        long play(const uint8_t* data, size_t bytes) override { return output_.play(data, bytes); }
        void pause() override { output_.note(&Counts::pauses, true); }
        void resume() override { output_.note(&Counts::resumes, false); }
        void drop() override { output_.note(&Counts::drops, output_.paused_); }
        void close() override { output_.note(&Counts::closes, false); }

      private:
        FakeAudioOutput& output_;
    };

    static FakeAudioOutput*& current() {
        static FakeAudioOutput* output = nullptr;
        return output;
    }
    static std::unique_ptr<AudioSink> makeSink() { return std::make_unique<Sink>(*current()); }

    bool open() {
        std::lock_guard<std::mutex> hold(mutex_);
        ++counts_.opens;
        changed_.notify_all();
        return !refuse_;
    }

    void note(int Counts::*which, bool paused) {
        std::lock_guard<std::mutex> hold(mutex_);
        ++(counts_.*which);
        paused_ = paused;
        changed_.notify_all();
    }

    // Takes what the clock allows; waits a little for the clock, else takes
    // nothing, so that the device's thread can look at its requests.
    long play(const uint8_t* data, size_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (paused_) {
            ++counts_.playsWhilePaused;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(2),
                          [&] { return clock_ > played_.size(); });
        const uint64_t allowed = clock_ > played_.size() ? clock_ - played_.size() : 0;
        const size_t took = static_cast<size_t>(std::min<uint64_t>(allowed, bytes));
        played_.insert(played_.end(), data, data + took);
        changed_.notify_all();
        return static_cast<long>(took);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t clock_ = 0;
    bool refuse_ = false;
    bool paused_ = false;
    Counts counts_;
    std::vector<uint8_t> played_;
    AudioSinkFactory previous_ = nullptr;
};

}  // namespace sxtest
