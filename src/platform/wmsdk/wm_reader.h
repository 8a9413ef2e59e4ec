// The asynchronous Windows Media reader: it opens a file on a thread of its
// own, reports its statuses to the callback from that thread, and once
// started delivers the decoded PCM of output 0 to OnSample in order, each
// sample with its time and duration (100-ns units, counted from the first
// delivered sample). It has one output, the file's first stream.
//
// With the user-provided clock set and a callback that has the advanced
// interface, it delivers no sample whose time is at or past the time last
// given to DeliverTime; when it gets there it calls OnTime with that time
// once and waits for more. Without it, samples go out as fast as they
// decode.
//
// Statuses: WMT_MISSING_CODEC (when output 0 is audio no decoder here reads;
// the value is the class identifier text of its wave subtype) and then
// WMT_OPENED with the outcome of the open; per Start, WMT_STARTED and then
// exactly one of WMT_EOF, WMT_STOPPED (Stop or Close) and WMT_ERROR (the file
// could not be read on, or the reader failed); WMT_CLOSED from Close. A file
// is started once; no sample and no status follows the run's last status
// until Close. The last reference must not be released from the reader's
// own callbacks (the reader's thread cannot wait for itself).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wmsdk/ref_counted.h"
#include "platform/wmsdk/wm_audio_decoder.h"
#include "platform/wmsdk/wm_reader_interfaces.h"

class WmReader final : public RefCounted<IWMReader, IWMReaderAdvanced> {
  public:
    WmReader();

    HRESULT QueryInterface(const IID& iid, void** object) override;

    // E_INVALIDARG without a name or callback; E_UNEXPECTED while a file is
    // open. The callback is held (with a reference) until Close.
    HRESULT Open(const char16_t* url, IWMReaderCallback* callback, void* context) override;
    // Stops a run, waits for the reader's thread to end and forgets the file.
    // E_UNEXPECTED from the reader's own thread (a callback).
    HRESULT Close() override;
    HRESULT GetOutputCount(uint32_t* outputs) override;
    // Output 0 only: an audio output as 16-bit PCM (major type audio, a
    // WAVEFORMATEX of the stream's rate and channels), or the stream's own
    // major type. E_UNEXPECTED before WMT_OPENED, the open's failure after it.
    HRESULT GetOutputProps(uint32_t output, IWMOutputMediaProps** props) override;
    // From the start only (start 0); E_UNEXPECTED unless opened and not yet
    // started.
    HRESULT Start(uint64_t start, uint64_t duration, float rate, void* context) override;
    // Ends a run with WMT_STOPPED; nothing when none is going on.
    HRESULT Stop() override;
    // Hold and continue the delivery of a run; E_UNEXPECTED when there is
    // none, or it is (not) paused already.
    HRESULT Pause() override;
    HRESULT Resume() override;

    HRESULT SetUserProvidedClock(int32_t userClock) override;
    HRESULT GetUserProvidedClock(int32_t* userClock) override;
    HRESULT DeliverTime(uint64_t time) override;

  private:
    enum class Phase { Closed, Opening, Opened, OpenFailed, Running, Ended };

    ~WmReader() override;
    // The thread: opens, then runs each Start, then waits for Close.
    void work(std::u16string url);
    // One run, from WMT_STARTED to its last status.
    void run();
    // Reports a status to the callback, which may not stop the thread by
    // throwing.
    void report(WMT_STATUS status, HRESULT result, AttrType type = AttrType::Dword,
                const uint8_t* value = nullptr);
    void endRun();

    std::mutex lock_;
    std::condition_variable wake_;
    std::thread worker_;
    // Set by Open, cleared by Close; only the worker calls them in between.
    IWMReaderCallback* callback_ = nullptr;
    IWMReaderCallbackAdvanced* advanced_ = nullptr;
    void* context_ = nullptr;
    // Written by the worker until WMT_OPENED, then read-only.
    std::unique_ptr<WmAudioDecoder> decoder_;

    // Guarded by lock_.
    Phase phase_ = Phase::Closed;
    HRESULT openResult_ = S_OK;
    bool startPending_ = false;
    bool stopPending_ = false;
    bool closePending_ = false;
    bool paused_ = false;
    bool userClock_ = false;
    uint64_t deliverTime_ = 0;
    bool timeReported_ = false;  // OnTime was called for deliverTime_
};
