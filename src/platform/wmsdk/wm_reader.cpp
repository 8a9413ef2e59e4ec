/*
 * Plays one file at a time on a worker thread that Open starts and Close joins. The caller's
 * methods mostly check phase_ and set flags under lock_, then wake the worker, which opens the
 * decoder, waits for a start, and alternates between decoding a block and handing it to the
 * callback. Callbacks run on the worker with lock_ released, so they may call Start, Stop or
 * DeliverTime themselves. phase_ goes from Opening through Opened and Running to Ended, or stays
 * at OpenFailed, until Close makes room for another Open.
 */
#include "platform/wmsdk/wm_reader.h"

#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "platform/wmsdk/guid_text.h"
#include "platform/wmsdk/wm_output_media_props.h"
#include "platform/wmsdk/wm_sample_buffer.h"
#include "util/wave_header.h"

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000;

// The subtype of a four-character code: {CCCC0000-0000-0010-8000-00AA00389B71}.
AsfGuid fourccSubtype(uint32_t fourcc) {
    // Tag 0 leaves the first four bytes zero and supplies the common tail. The loop then stores
    // the code low byte first: 0x33564D57 becomes 57 4D 56 33, the text "WMV3".
    AsfGuid guid = waveSubtype(0);
    for (int i = 0; i < 4; ++i) {
        guid.bytes[i] = static_cast<uint8_t>(fourcc >> (8 * i));
    }
    return guid;
}

}  // namespace

HRESULT WMCreateReader(void*, uint32_t, IWMReader** reader) {
    if (reader == nullptr) {
        return E_INVALIDARG;
    }
    *reader = new (std::nothrow) WmReader();
    return *reader == nullptr ? E_OUTOFMEMORY : S_OK;
}

WmReader::WmReader() = default;

WmReader::~WmReader() {
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) {
        // Released for the last time from its own callback, against the rule
        // of the header: a thread cannot join itself, so it is let go.
        {
            std::lock_guard<std::mutex> hold(lock_);
            closePending_ = true;
        }
        worker_.detach();
        return;
    }
    Close();
}

HRESULT WmReader::QueryInterface(const IID& iid, void** object) {
    // Both bases derive from IUnknown, so the cast must name one of them. Answering IUnknown
    // through IWMReader each time gives one pointer, by which COM callers compare identity.
    if (iid == IID_IUnknown || iid == IID_IWMReader) {
        return answer(object, static_cast<IWMReader*>(this));
    }
    if (iid == IID_IWMReaderAdvanced) {
        return answer(object, static_cast<IWMReaderAdvanced*>(this));
    }
    return answer(object, nullptr);
}

HRESULT WmReader::Open(const char16_t* url, IWMReaderCallback* callback, void* context) {
    if (url == nullptr || callback == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (phase_ != Phase::Closed) {
        return E_UNEXPECTED;
    }
    callback->AddRef();
    void* advanced = nullptr;
    // A successful query brings a reference of its own, so advanced_ is released separately from
    // callback_. Without the interface advanced_ stays null and run() ignores the user clock.
    if (failed(callback->QueryInterface(IID_IWMReaderCallbackAdvanced, &advanced))) {
        advanced = nullptr;
    }
    callback_ = callback;
    advanced_ = static_cast<IWMReaderCallbackAdvanced*>(advanced);
    context_ = context;
    phase_ = Phase::Opening;
    startPending_ = stopPending_ = closePending_ = paused_ = false;
    deliverTime_ = 0;
    timeReported_ = false;
    try {
        // The callback fields are set before the thread exists, which is what lets the worker read
        // them without lock_.
        worker_ = std::thread(&WmReader::work, this, std::u16string(url));
    } catch (const std::system_error&) {
        phase_ = Phase::Closed;
        if (advanced_ != nullptr) {
            advanced_->Release();
        }
        callback_->Release();
        callback_ = nullptr;
        advanced_ = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT WmReader::Close() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (phase_ == Phase::Closed) {
            return S_OK;
        }
        if (worker_.get_id() == std::this_thread::get_id()) {
            return E_UNEXPECTED;
        }
        // lock_ is given up before the join because the worker needs it to see this flag and to
        // finish its run.
        closePending_ = true;
    }
    wake_.notify_all();
    worker_.join();
    // Released only after the join: until then the worker may still be calling either interface.
    if (advanced_ != nullptr) {
        advanced_->Release();
    }
    callback_->Release();
    std::lock_guard<std::mutex> hold(lock_);
    callback_ = nullptr;
    advanced_ = nullptr;
    context_ = nullptr;
    decoder_.reset();
    phase_ = Phase::Closed;
    return S_OK;
}

HRESULT WmReader::GetOutputCount(uint32_t* outputs) {
    if (outputs == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (phase_ == Phase::Closed || phase_ == Phase::Opening) {
        return E_UNEXPECTED;
    }
    *outputs = phase_ == Phase::OpenFailed ? 0 : 1;
    return S_OK;
}

HRESULT WmReader::GetOutputProps(uint32_t output, IWMOutputMediaProps** props) {
    if (props == nullptr) {
        return E_INVALIDARG;
    }
    *props = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    if (phase_ == Phase::Closed || phase_ == Phase::Opening) {
        return E_UNEXPECTED;
    }
    if (phase_ == Phase::OpenFailed) {
        return openResult_;
    }
    if (output != 0) {
        return E_INVALIDARG;
    }
    WmOutputMediaProps* made = nullptr;
    // Audio is described by the PCM that the decoder puts out, not by the stream's compressed
    // format. Anything else gets only a subtype made from its codec tag, with no format block.
    if (decoder_->isAudio()) {
        std::vector<uint8_t> format(sizeof(WAVEFORMATEX));
        std::memcpy(format.data(), &decoder_->pcmFormat(), sizeof(WAVEFORMATEX));
        made = new (std::nothrow) WmOutputMediaProps(WMMEDIATYPE_Audio, WMMEDIASUBTYPE_PCM,
                                                     WMFORMAT_WaveFormatEx, std::move(format));
    } else {
        made = new (std::nothrow)
            WmOutputMediaProps(WMMEDIATYPE_Video, fourccSubtype(decoder_->fourcc()), AsfGuid{}, {});
    }
    if (made == nullptr) {
        return E_OUTOFMEMORY;
    }
    *props = made;
    return S_OK;
}

HRESULT WmReader::Start(uint64_t start, uint64_t, float, void*) {
    if (start != 0) {
        return E_NOTIMPL;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (phase_ != Phase::Opened) {
            return E_UNEXPECTED;
        }
        phase_ = Phase::Running;
        startPending_ = true;
    }
    wake_.notify_all();
    return S_OK;
}

HRESULT WmReader::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (phase_ != Phase::Running) {
            return S_OK;
        }
        // Only a request: the worker reports WMT_STOPPED later. If it is decoding at this moment
        // and reaches the end of the stream, the run ends with WMT_EOF instead, and endRun()
        // clears the flag.
        stopPending_ = true;
    }
    wake_.notify_all();
    return S_OK;
}

HRESULT WmReader::Pause() {
    std::lock_guard<std::mutex> hold(lock_);
    if (phase_ != Phase::Running || paused_) {
        return E_UNEXPECTED;
    }
    // No wake is needed, as run() looks at this flag before each delivery. A sample already on its
    // way to the callback still arrives.
    paused_ = true;
    return S_OK;
}

HRESULT WmReader::Resume() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!paused_) {
            return E_UNEXPECTED;
        }
        paused_ = false;
    }
    wake_.notify_all();
    return S_OK;
}

HRESULT WmReader::SetUserProvidedClock(int32_t userClock) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        userClock_ = userClock != 0;
    }
    // Clearing the clock must wake a worker that is holding a sample back for a later time.
    wake_.notify_all();
    return S_OK;
}

HRESULT WmReader::GetUserProvidedClock(int32_t* userClock) {
    if (userClock == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> hold(lock_);
    *userClock = userClock_ ? 1 : 0;
    return S_OK;
}

HRESULT WmReader::DeliverTime(uint64_t time) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Repeating the same time keeps timeReported_, so OnTime is not called again for it.
        if (time != deliverTime_) {
            deliverTime_ = time;
            timeReported_ = false;
        }
    }
    wake_.notify_all();
    return S_OK;
}

void WmReader::report(WMT_STATUS status, HRESULT result, AttrType type, const uint8_t* value) {
    try {
        callback_->OnStatus(status, result, type, value, context_);
    } catch (...) {
        // A callback's failure is its own; the reader goes on.
    }
}

// The two locals tell the outer handler how far the thread had come, and so whether it owes the
// callback a WMT_OPENED, a WMT_ERROR or nothing.
void WmReader::work(std::u16string url) {
    bool opened = false;
    bool running = false;
    try {
        auto decoder = std::make_unique<WmAudioDecoder>();
        const HRESULT result = decoder->open(DualString(url));
        const bool missing = succeeded(result) && decoder->codecMissing();
        const uint16_t tag = decoder->formatTag();
        {
            // Decoder and phase are published before any status goes out, so the callback can
            // already call GetOutputProps or Start from within WMT_OPENED.
            std::lock_guard<std::mutex> hold(lock_);
            decoder_ = std::move(decoder);
            openResult_ = result;
            phase_ = succeeded(result) ? Phase::Opened : Phase::OpenFailed;
        }
        if (missing) {
            // The text lives only until the end of this block; a callback that wants it later has
            // to copy it.
            const std::u16string clsid = guidText(waveSubtype(tag));
            report(WMT_MISSING_CODEC, NS_E_INVALID_INPUT_FORMAT, AttrType::String,
                   reinterpret_cast<const uint8_t*>(clsid.c_str()));
        }
        opened = true;
        report(WMT_OPENED, result);
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                // A Start made inside the WMT_OPENED callback is not lost, since the flag is
                // tested before waiting. After a failed open or a finished run Start is refused,
                // so only Close ends this wait.
                wake_.wait(hold, [this] { return startPending_ || closePending_; });
                // Tested before the start flag is used: a Close that overtakes a Start leaves no
                // run and no WMT_STARTED.
                if (closePending_) {
                    break;
                }
                startPending_ = false;
            }
            running = true;
            run();
            running = false;
        }
    } catch (...) {
        // The thread cannot go on; whoever waits for it is told.
        if (!opened) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                openResult_ = E_OUTOFMEMORY;
                phase_ = Phase::OpenFailed;
            }
            report(WMT_OPENED, E_OUTOFMEMORY);
        } else if (running) {
            endRun();
            report(WMT_ERROR, E_UNEXPECTED);
        }
    }
    {
        // After an exception the thread still stays until Close, so that WMT_CLOSED remains the
        // last status. Close joins afterwards and thus returns only once it was delivered.
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return closePending_; });
    }
    report(WMT_CLOSED, S_OK);
}

// Called before a run's last status, so the callback already sees the run as over. It takes lock_,
// which the caller must not hold; closePending_ is left for work() to find.
void WmReader::endRun() {
    std::lock_guard<std::mutex> hold(lock_);
    phase_ = Phase::Ended;
    stopPending_ = false;
    paused_ = false;
}

void WmReader::run() {
    report(WMT_STARTED, S_OK);
    const WAVEFORMATEX format = decoder_->pcmFormat();
    const uint32_t frameBytes = format.nBlockAlign;
    const uint64_t rate = format.nSamplesPerSec;
    uint64_t delivered = 0;  // frames
    std::vector<uint8_t> pcm;
    bool pending = false;
    uint64_t pendingTime = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            for (;;) {
                // Checked ahead of the pause and the clock, so a held run can be stopped too. A
                // sample still pending is dropped.
                if (stopPending_ || closePending_) {
                    hold.unlock();
                    endRun();
                    report(WMT_STOPPED, S_OK);
                    return;
                }
                if (paused_) {
                    wake_.wait(hold);
                    continue;
                }
                // A time equal to the limit is held as well. After Open the limit is 0, so with
                // the clock set the first sample, at time 0, waits and OnTime(0) is called.
                if (pending && userClock_ && advanced_ != nullptr && pendingTime >= deliverTime_) {
                    if (!timeReported_) {
                        // Set before unlocking: a DeliverTime made inside OnTime clears it again,
                        // and setting it afterwards would lose that and leave the new time
                        // unreported.
                        timeReported_ = true;
                        const uint64_t time = deliverTime_;
                        hold.unlock();
                        advanced_->OnTime(time, context_);
                        hold.lock();
                    } else {
                        wake_.wait(hold);
                    }
                    // Everything is checked anew, as any flag may have changed while the lock was
                    // free.
                    continue;
                }
                break;
            }
        }
        if (!pending) {
            const HRESULT got = decoder_->next(pcm);
            if (failed(got)) {
                endRun();
                report(WMT_ERROR, got);
                return;
            }
            if (got == S_FALSE) {
                endRun();
                report(WMT_EOF, S_OK);
                return;
            }
            pendingTime = delivered * kUnitsPerSecond / rate;
            pending = true;
            continue;  // the clock decides whether it goes out now
        }
        const uint64_t frames = pcm.size() / frameBytes;
        // Both ends come from the running frame count, so rounding never adds up and each sample
        // ends where the next begins. At 44100 Hz, blocks of 1000 frames end at 226757, 453514 and
        // 680272, giving durations of 226757, 226757 and 226758.
        const uint64_t duration = (delivered + frames) * kUnitsPerSecond / rate - pendingTime;
        auto* sample = new WmSampleBuffer(std::move(pcm));
        pcm = std::vector<uint8_t>();
        try {
            callback_->OnSample(0, pendingTime, duration, 0, sample, context_);
        } catch (...) {
            sample->Release();
            throw;
        }
        // The reader's own reference ends here; a callback that keeps the sample must have taken
        // one.
        sample->Release();
        delivered += frames;
        pending = false;
    }
}
