#include "formats/playback/playback_stage.h"

#include <algorithm>
#include <chrono>

namespace {

std::unique_ptr<Stage> makePlaybackStage(const ConvertParams&, const StageSettings&) {
    return std::make_unique<PlaybackStage>();
}

constexpr auto kQueueWait = std::chrono::milliseconds(10);
// A chunk holds at least a twentieth of a second of audio.
constexpr uint32_t kChunksPerSecond = 20;
// How often the refill thread refills the device with what is queued.
constexpr auto kRefillPeriod = std::chrono::milliseconds(5);
// A conversion thread that waits for room in the queue is woken once the
// device holds at most two buffers, so that it refills several at a time.
constexpr int32_t kRefillBelow = 2;
// The conversion thread restarts a device that ran dry once the queue is
// full: five buffers go to the device, and the sixth chunk tops it up after
// its first completion, so that its thread is woken as seldom as it can be.
constexpr size_t kRefillBatch = PlaybackStage::kMaxQueuedChunks;

}  // namespace

const OutputEntry kPlaybackOutputEntry = {
    .type = SX_OUTPUT_PLAYBACK,
    .makeStage = makePlaybackStage,
    .chain = OutputChain::Playback,
    .file = OutputFile::None,
};

// A queued chunk, and once sent, a buffer on the device: its bytes and
// their header. Kept for the next chunk once the device is done with it.
struct PlaybackStage::DeviceBuffer {
    WAVEHDR header{};
    PcmBuffer bytes;
};

PlaybackStage::PlaybackStage() = default;

PlaybackStage::~PlaybackStage() {
    close();
}

HRESULT PlaybackStage::open(const WAVEFORMATEX* inputFormat, const void*, uint32_t, DualString,
                            DualString, uint32_t, Stage*, int32_t) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        position.store(0);
        buffersOnDevice_ = 0;
        started_ = false;
        playedBytes_ = 0;
        if (inputFormat == nullptr || device_ != nullptr) {
            return S_OK;
        }
        deviceFormat_ = *inputFormat;
        const uint32_t frame = std::max<uint32_t>(deviceFormat_.nBlockAlign, 1);
        minChunk_ = std::max(deviceFormat_.nAvgBytesPerSec / kChunksPerSecond / frame, 1u) * frame;
        gathered_.clear();
    }
    // Opened without the lock: finding an output may take a while, and Pause
    // must not wait for it.
    HWAVEOUT opened = nullptr;
    if (waveOutOpen(&opened, WAVE_MAPPER, &deviceFormat_,
                    reinterpret_cast<uintptr_t>(&PlaybackStage::deviceCallback),
                    reinterpret_cast<uintptr_t>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        warn(SX_W_NO_SOUND_OUTPUT);
        return SX_W_NO_SOUND_OUTPUT;
    }
    std::lock_guard<std::mutex> hold(lock_);
    device_ = opened;
    stopping_ = false;
    quit_ = false;
    if (isPaused()) {
        waveOutPause(device_);
    }
    refiller_ = std::thread(&PlaybackStage::refill, this);
    return S_OK;
}

HRESULT PlaybackStage::transform(PcmBuffer& input, PcmBuffer& out) {
    if (out.size() == 0) {
        out.swap(input);  // the same bytes, without copying them
    } else if (input.size() > 0 && !out.append(input.data(), input.size())) {
        return E_OUTOFMEMORY;
    }
    input.clear();
    return S_OK;
}

HRESULT PlaybackStage::flush(PcmBuffer& out) {
    if (out.size() == 0) {
        return S_OK;  // an empty chunk would only take a place in the queue
    }
    std::unique_lock<std::mutex> lock(lock_);
    if (device_ == nullptr) {  // (open and close never run beside a flush)
        out.clear();           // nowhere to play it
        return S_OK;
    }
    if (gathered_.size() == 0 && out.size() >= minChunk_) {
        queueChunk(out, lock);
        return S_OK;
    }
    // Small pieces (a source that reads 128 bytes at a time) make one chunk:
    // a device buffer for each would cost more than playing it.
    if (!gathered_.append(out.data(), out.size())) {
        return E_OUTOFMEMORY;
    }
    out.clear();
    if (gathered_.size() >= minChunk_) {
        queueChunk(gathered_, lock);
    }
    return S_OK;
}

void PlaybackStage::queueChunk(PcmBuffer& bytes, std::unique_lock<std::mutex>& lock) {
    // The chunk takes the bytes themselves; `bytes` gets the room of a
    // buffer the device is done with.
    std::unique_ptr<DeviceBuffer> chunk;
    if (spare_.empty()) {
        chunk = std::make_unique<DeviceBuffer>();
    } else {
        chunk = std::move(spare_.back());
        spare_.pop_back();
    }
    chunk->bytes.swap(bytes);
    bytes.clear();
    serviceDevice(false);
    if (queue_.size() >= kMaxQueuedChunks && !isCancelled()) {
        // Counted before the device is looked at again, so that no
        // completion after that look goes unheard.
        ++waiting_;
        serviceDevice(false);
        while (queue_.size() >= kMaxQueuedChunks && !isCancelled()) {
            changed_.wait_for(lock, kQueueWait);
            serviceDevice(false);
        }
        --waiting_;
    }
    queue_.push_back(std::move(chunk));
    if (!started_) {
        // The first chunks start the device (as many as it needs so that it
        // does not run dry before the first one is done).
        if (queue_.size() >= static_cast<size_t>(waveOutStartBuffers)) {
            started_ = true;
            while (!queue_.empty() && buffersOnDevice_ < waveOutStartBuffers) {
                sendChunk();
            }
        }
    } else {
        serviceDevice(false);
    }
}

void PlaybackStage::togglePause() {
    Stage::togglePause();
    std::lock_guard<std::mutex> hold(lock_);
    if (device_ != nullptr) {
        if (isPaused()) {
            waveOutPause(device_);
        } else {
            waveOutRestart(device_);
        }
    }
}

void PlaybackStage::cancel() {
    Stage::cancel();
    std::lock_guard<std::mutex> hold(lock_);
    changed_.notify_all();
}

HRESULT PlaybackStage::close() {
    std::unique_lock<std::mutex> lock(lock_);
    if (device_ == nullptr) {
        queue_.clear();
        return S_OK;
    }
    if (gathered_.size() > 0 && !isCancelled() && !isPaused()) {
        queueChunk(gathered_, lock);  // the end of the audio
    }
    gathered_.clear();
    started_ = true;  // what is queued goes to the device now, however little
    // The end of the song is heard. A paused chain is not played out: nothing
    // can resume it once the job let go of the stage.
    ++waiting_;
    for (;;) {
        serviceDevice(true);
        if (isCancelled() || isPaused() || (queue_.empty() && buffersOnDevice_ == 0)) {
            break;
        }
        changed_.wait(lock);
    }
    --waiting_;
    stopping_ = true;
    const bool stopNow = buffersOnDevice_ > 0;
    lock.unlock();
    if (stopNow) {
        waveOutReset(device_);  // every buffer it holds is reported before this returns
    }
    lock.lock();
    quit_ = true;
    refillWake_.notify_all();
    lock.unlock();
    refiller_.join();
    lock.lock();
    releaseFinished();
    queue_.clear();
    spare_.clear();
    // Plays out what the output itself still holds, unless it was reset. Not
    // under the lock: the close waits for the device's thread, whose callback
    // may be about to take the lock to wake a waiter it saw a moment ago.
    HWAVEOUT device = device_;
    lock.unlock();
    waveOutClose(device);
    lock.lock();
    device_ = nullptr;
    return S_OK;
}

bool PlaybackStage::deviceOpen() const {
    std::lock_guard<std::mutex> hold(lock_);
    return device_ != nullptr;
}

int32_t PlaybackStage::buffersOnDevice() const {
    std::lock_guard<std::mutex> hold(lock_);
    return buffersOnDevice_;
}

size_t PlaybackStage::queuedChunks() const {
    std::lock_guard<std::mutex> hold(lock_);
    return queue_.size();
}

void PlaybackStage::deviceCallback(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1,
                                   uintptr_t) {
    if (message != WOM_DONE) {
        return;
    }
    // The device's functions may not be called from here. The buffer is
    // counted off at once; unpreparing, freeing and refilling are done by the
    // conversion thread at its next flush (woken if it waits for the device
    // and may refill it now), or by the refill thread within kRefillPeriod.
    // Waking a thread for each buffer would cost more than playing it.
    auto* self = reinterpret_cast<PlaybackStage*>(instance);
    auto* header = reinterpret_cast<WAVEHDR*>(param1);
    // Once on the list the buffer may be freed by the other thread at once:
    // nothing of it is read after that.
    const uint32_t played = header->dwBufferLength;
    header->lpNext = self->finished_.load();
    while (!self->finished_.compare_exchange_weak(header->lpNext, header)) {
    }
    self->notePlayed(played);
    self->refillDue_.store(true);
    const int32_t left = --self->buffersOnDevice_;
    if (left <= kRefillBelow && self->waiting_.load() > 0) {
        std::lock_guard<std::mutex> hold(self->lock_);
        self->changed_.notify_all();
    }
}

void PlaybackStage::sendChunk() {
    std::unique_ptr<DeviceBuffer> buffer = std::move(queue_.front());
    queue_.pop_front();
    WAVEHDR& header = buffer->header;
    header = WAVEHDR{};
    header.lpData = buffer->bytes.data();
    header.dwBufferLength = buffer->bytes.size();
    header.dwUser = reinterpret_cast<uintptr_t>(buffer.get());
    waveOutPrepareHeader(device_, &header, sizeof(WAVEHDR));
    if (waveOutWrite(device_, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        waveOutUnprepareHeader(device_, &header, sizeof(WAVEHDR));
        keepSpare(std::move(buffer));
        return;  // dropped; the device will not report it
    }
    buffer.release();  // owned by the device until it reports the buffer
    ++buffersOnDevice_;
}

void PlaybackStage::keepSpare(std::unique_ptr<DeviceBuffer> buffer) {
    // No more than the queue and the device hold at a time.
    if (spare_.size() < kMaxQueuedChunks + kMaxBuffersOnDevice) {
        buffer->bytes.clear();
        spare_.push_back(std::move(buffer));
    }
}

void PlaybackStage::serviceDevice(bool anyAmount) {
    releaseFinished();
    if (!started_ || stopping_ || queue_.empty() || buffersOnDevice_ >= kMaxBuffersOnDevice) {
        return;
    }
    // A device that ran dry gets no completion to refill it; it is restarted
    // here too.
    if (!refillDue_.load() && buffersOnDevice_ > 0) {
        return;
    }
    // A device that still plays takes more without being woken; the thread
    // of one that ran dry waits for work, and the conversion thread wakes it
    // for a batch of buffers rather than for each.
    if (!anyAmount && buffersOnDevice_ == 0 && queue_.size() < kRefillBatch) {
        return;
    }
    while (buffersOnDevice_ < kMaxBuffersOnDevice && !queue_.empty()) {
        sendChunk();
    }
    refillDue_.store(false);
}

void PlaybackStage::releaseFinished() {
    WAVEHDR* header = finished_.exchange(nullptr);
    while (header != nullptr) {
        WAVEHDR* later = header->lpNext;
        std::unique_ptr<DeviceBuffer> buffer(reinterpret_cast<DeviceBuffer*>(header->dwUser));
        waveOutUnprepareHeader(device_, header, sizeof(WAVEHDR));
        keepSpare(std::move(buffer));
        header = later;
    }
}

void PlaybackStage::refill() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!quit_) {
        refillWake_.wait_for(lock, kRefillPeriod);
        const size_t queued = queue_.size();
        serviceDevice(true);
        if (queue_.size() < queued && waiting_.load() > 0) {
            changed_.notify_all();  // the queue has room again
        }
    }
}

void PlaybackStage::notePlayed(uint64_t bytes) {
    const uint64_t played = playedBytes_ += bytes;
    const uint32_t rate = deviceFormat_.nAvgBytesPerSec;
    if (rate != 0) {
        position.store(static_cast<uint32_t>(played * 1000 / rate));
    }
}
