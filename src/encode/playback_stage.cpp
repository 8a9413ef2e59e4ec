#include "encode/playback_stage.h"

#include <chrono>

namespace {

std::unique_ptr<Stage> makePlaybackStage() {
    return std::make_unique<PlaybackStage>();
}

constexpr auto kQueueWait = std::chrono::milliseconds(10);

}  // namespace

const OutputEntry kPlaybackOutputEntry = {SX_OUTPUT_PLAYBACK, makePlaybackStage};

// A buffer on the device: its header and its own bytes.
struct PlaybackStage::DeviceBuffer {
    WAVEHDR header{};
    std::unique_ptr<PcmBuffer> bytes;
};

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
    }
    // Opened without the lock: finding an output may take a while, and Pause
    // must not wait for it.
    HWAVEOUT opened = nullptr;
    if (waveOutOpen(&opened, WAVE_MAPPER, &deviceFormat_,
                    reinterpret_cast<uintptr_t>(&PlaybackStage::deviceCallback),
                    reinterpret_cast<uintptr_t>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        return S_OK;  // no sound: the audio is discarded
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
    if (input.size() > 0 && !out.append(input.data(), input.size())) {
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
    if (device_ == nullptr) {
        notePlayed(out.size());
        out.clear();
        return S_OK;
    }
    while (queue_.size() >= kMaxQueuedChunks && !isCancelled()) {
        changed_.wait_for(lock, kQueueWait);
    }
    auto chunk = std::make_unique<PcmBuffer>();
    if (!chunk->append(out.data(), out.size())) {
        return E_OUTOFMEMORY;
    }
    queue_.push_back(std::move(chunk));
    out.clear();
    // The first chunk starts the device; so does a chunk after the device ran
    // dry (a slow source, a pause), since no completion will come to send it.
    if (!started_ || buffersOnDevice_ == 0) {
        started_ = true;
        sendChunk();
    }
    return S_OK;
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
    // The end of the song is heard. A paused chain is not played out: nothing
    // can resume it once the job let go of the stage.
    changed_.wait(lock, [&] {
        return isCancelled() || isPaused() || (queue_.empty() && buffersOnDevice_ == 0);
    });
    stopping_ = true;
    const bool stopNow = buffersOnDevice_ > 0;
    lock.unlock();
    if (stopNow) {
        waveOutReset(device_);  // every buffer it holds is reported before this returns
    }
    lock.lock();
    quit_ = true;
    changed_.notify_all();
    lock.unlock();
    refiller_.join();
    lock.lock();
    releaseFinished();
    queue_.clear();
    // Plays out what the output itself still holds, unless it was reset.
    waveOutClose(device_);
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
    // The device's functions may not be called from here: the refill thread
    // does the work.
    auto* self = reinterpret_cast<PlaybackStage*>(instance);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->finished_.push_back(reinterpret_cast<WAVEHDR*>(param1));
    self->changed_.notify_all();
}

void PlaybackStage::sendChunk() {
    auto buffer = std::make_unique<DeviceBuffer>();
    buffer->bytes = std::move(queue_.front());
    queue_.pop_front();
    WAVEHDR& header = buffer->header;
    header.lpData = buffer->bytes->data();
    header.dwBufferLength = buffer->bytes->size();
    header.dwUser = reinterpret_cast<uintptr_t>(buffer.get());
    waveOutPrepareHeader(device_, &header, sizeof(WAVEHDR));
    if (waveOutWrite(device_, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        waveOutUnprepareHeader(device_, &header, sizeof(WAVEHDR));
        return;  // dropped; the device will not report it
    }
    buffer.release();  // owned by the device until it reports the buffer
    ++buffersOnDevice_;
}

void PlaybackStage::releaseFinished() {
    for (WAVEHDR* header : finished_) {
        std::unique_ptr<DeviceBuffer> buffer(reinterpret_cast<DeviceBuffer*>(header->dwUser));
        waveOutUnprepareHeader(device_, header, sizeof(WAVEHDR));
        notePlayed(header->dwBufferLength);
        --buffersOnDevice_;
    }
    finished_.clear();
}

void PlaybackStage::refill() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || !finished_.empty(); });
        if (finished_.empty()) {
            return;
        }
        releaseFinished();
        while (!stopping_ && buffersOnDevice_ < kMaxBuffersOnDevice && !queue_.empty()) {
            sendChunk();
        }
        changed_.notify_all();
    }
}

void PlaybackStage::notePlayed(uint64_t bytes) {
    playedBytes_ += bytes;
    const uint32_t rate = deviceFormat_.nAvgBytesPerSec;
    if (rate != 0) {
        position.store(static_cast<uint32_t>(playedBytes_ * 1000 / rate));
    }
}
