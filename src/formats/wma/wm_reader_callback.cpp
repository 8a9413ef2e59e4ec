/*
 * Drives a Windows Media reader from open to end of run. Run waits on the calling thread until the
 * file is open, then starts the reader; from there the work happens in callbacks, where OnTime
 * extends the time the reader may decode to and OnSample gathers PCM in pcmBuffer_ and pumps it
 * into the next stage. Every ending goes through finish(), which releases waitFinished. Run's
 * start and the control calls share control_, so a pause or cancel that arrives early is
 * remembered and not lost.
 */
#include "formats/wma/wm_reader_callback.h"

#include "formats/wma/codec_download.h"
#include "platform/wmsdk/guid_text.h"

namespace {

constexpr uint32_t kMediaTypeBytes = 1024;
// Sample times come in 100 ns units, so 25000000 becomes position 2500.
constexpr uint64_t kUnitsPerMillisecond = 10000;

}  // namespace

WmReaderCallback::WmReaderCallback(Stage& source) : source_(source) {}

// Close comes first, while both interfaces are still held. Either pointer can be null when Run
// returned early.
WmReaderCallback::~WmReaderCallback() {
    if (reader_ != nullptr) {
        reader_->Close();
    }
    if (readerAdvanced_ != nullptr) {
        readerAdvanced_->Release();
    }
    if (reader_ != nullptr) {
        reader_->Release();
    }
}

// Both callback interfaces derive from IUnknown, so each cast picks the matching base. IUnknown is
// answered through IWMReaderCallback every time, which keeps the object's COM identity stable.
HRESULT WmReaderCallback::QueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IWMStatusCallback || iid == IID_IWMReaderCallback) {
        return answer(object, static_cast<IWMReaderCallback*>(this));
    }
    if (iid == IID_IWMReaderCallbackAdvanced) {
        return answer(object, static_cast<IWMReaderCallbackAdvanced*>(this));
    }
    return answer(object, nullptr);
}

HRESULT WmReaderCallback::Run(const char16_t* inputName, Stage* nextStage,
                              std::atomic<uint32_t>* positionTarget) {
    positionTarget_ = positionTarget;
    IWMReader* reader = nullptr;
    HRESULT result = WMCreateReader(nullptr, 0, &reader);
    if (failed(result)) {
        return result;
    }
    {
        std::lock_guard<std::mutex> hold(control_);
        reader_ = reader;
    }
    result = reader_->Open(inputName, this, nullptr);
    if (failed(result)) {
        return result;
    }
    // Open is asynchronous, and the output properties can be asked for only once the file is open.
    // OnStatus sets the event on WMT_OPENED whatever result comes with it.
    openedEvent_.wait();

    IWMOutputMediaProps* props = nullptr;
    result = reader_->GetOutputProps(0, &props);
    if (failed(result)) {
        return result;
    }
    // The media type is followed by its format block in the same buffer, hence bytes aligned for
    // the struct. A type that needs more than the buffer makes GetMediaType fail, and Run with it.
    alignas(WM_MEDIA_TYPE) uint8_t buffer[kMediaTypeBytes];
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(buffer);
    uint32_t size = kMediaTypeBytes;
    result = props->GetMediaType(type, &size);
    props->Release();
    if (failed(result)) {
        return result;
    }
    if (type->majortype != WMMEDIATYPE_Audio) {
        return E_UNEXPECTED;
    }

    // Must precede Start: OnSample answers E_UNEXPECTED while there is no next stage.
    deliverTo(nextStage, positionTarget);
    deliveryTime_ = 0;
    void* advanced = nullptr;
    result = reader_->QueryInterface(IID_IWMReaderAdvanced, &advanced);
    if (failed(result)) {
        return result;
    }
    readerAdvanced_ = static_cast<IWMReaderAdvanced*>(advanced);
    // With a user clock the reader decodes as far as DeliverTime allows instead of keeping to real
    // time. readerAdvanced_ has to be set before Start, because WMT_STARTED already uses it.
    readerAdvanced_->SetUserProvidedClock(1);
    // A cancel that came first ends the run before it starts; a pause holds
    // the start until the resume.
    std::lock_guard<std::mutex> hold(control_);
    if (cancelWanted_) {
        finish();
        return S_OK;
    }
    if (pauseWanted_) {
        startHeld_ = true;
        paused_ = 1;
        return S_OK;
    }
    // Starts at 0, and a duration of 0 means to the end of the file. control_ is still held, so a
    // cancel or pause came either before the checks above or waits until started_ is settled.
    result = reader_->Start(0, 0, 1.0f, nullptr);
    started_ = succeeded(result);
    return result;
}

void WmReaderCallback::deliverTo(Stage* nextStage, std::atomic<uint32_t>* positionTarget) {
    nextStage_ = nextStage;
    positionTarget_ = positionTarget;
}

// Before Run reaches its start, a toggle only flips pauseWanted_, so two of them cancel out. A
// held start is performed here, and a running reader is paused or resumed.
void WmReaderCallback::togglePause() {
    std::lock_guard<std::mutex> hold(control_);
    if (startHeld_) {
        startHeld_ = false;
        paused_ = 0;
        const HRESULT result = reader_->Start(0, 0, 1.0f, nullptr);
        started_ = succeeded(result);
        if (!started_) {
            // Run has already returned S_OK for a held start, so the failure can reach the waiting
            // caller only through the source stage.
            source_.fail(result);
            finish();
        }
        return;
    }
    if (!started_) {
        pauseWanted_ = !pauseWanted_;
        return;
    }
    if (paused_ == 0) {
        reader_->Pause();
        paused_ = 1;
    } else {
        paused_ = 0;
        reader_->Resume();
    }
}

// A started reader is only asked to stop; its WMT_STOPPED status then finishes the run. A held
// start gets no such status, so the run is finished here. Otherwise Run finds cancelWanted_.
void WmReaderCallback::cancel() {
    std::lock_guard<std::mutex> hold(control_);
    cancelWanted_ = true;
    if (startHeld_) {
        startHeld_ = false;
        finish();
    } else if (started_) {
        reader_->Stop();
    }
}

void WmReaderCallback::fail(HRESULT status) {
    // Recorded before the stop, so that the reason is there when the stop lets waitFinished
    // return.
    source_.fail(status);
    if (reader_ != nullptr) {
        reader_->Stop();
    }
}

// May run more than once, for example at WMT_EOF and again at WMT_STOPPED; the manual-reset event
// simply stays set.
void WmReaderCallback::finish() {
    deliveryStopped_ = true;
    finishedEvent_.set();
}

HRESULT WmReaderCallback::OnStatus(WMT_STATUS status, HRESULT result, AttrType type,
                                   const uint8_t* value, void*) {
    switch (status) {
        case WMT_OPENED:
            openedEvent_.set();
            return result;
        case WMT_STARTED:
            deliveryStopped_ = false;
            // From 0 this allows 5000000, and the first OnTime raises it to 15000000.
            deliveryTime_ += kStartStep;
            return readerAdvanced_->DeliverTime(deliveryTime_);
        case WMT_EOF:
            // The bytes held back for a full block are the end of the audio:
            // they and whatever the later stages hold go on to the output.
            if (succeeded(source_.failure()) && nextStage_ != nullptr) {
                // Has to come before finish(), which lets waitFinished return.
                const HRESULT drained = pump(*nextStage_, pcmBuffer_, true);
                if (failed(drained)) {
                    source_.fail(drained);
                }
            }
            // A missing codec alone is no failure, as audio may still have been decoded.
            if (codecMissing_ && !samplesArrived_) {
                source_.fail(NS_E_INVALID_INPUT_FORMAT);
            }
            finish();
            return result;
        case WMT_STOPPED:
        case WMT_CLOSED:
            finish();
            return result;
        case WMT_ERROR:
            source_.fail(failed(result) ? result : E_FAIL);
            finish();
            return result;
        case WMT_MISSING_CODEC: {
            codecMissing_ = true;
            CLSID clsid;
            const HRESULT parsed =
                type == AttrType::String
                    ? CLSIDFromString(reinterpret_cast<const char16_t*>(value), &clsid)
                    : E_INVALIDARG;
            return failed(parsed) ? parsed : downloadCodec(clsid);
        }
        default:
            return result;
    }
}

HRESULT WmReaderCallback::OnSample(uint32_t, uint64_t sampleTime, uint64_t, uint32_t,
                                   INSSBuffer* sample, void*) {
    if (positionTarget_ != nullptr) {
        positionTarget_->store(static_cast<uint32_t>(sampleTime / kUnitsPerMillisecond));
    }
    uint8_t* data = nullptr;
    uint32_t length = 0;
    const HRESULT got = sample->GetBufferAndLength(&data, &length);
    if (failed(got)) {
        return got;
    }
    samplesArrived_ = true;
    if (nextStage_ == nullptr) {
        return E_UNEXPECTED;
    }
    if (const HRESULT failure = source_.failure(); failed(failure)) {
        return failure;  // a later stage failed: the run is being stopped
    }
    if (!pcmBuffer_.append(data, length)) {
        fail(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    const uint32_t block = nextStage_->blockSize;
    // Measured once, after the append. With a block of 1000 and a next stage taking 1000 at a
    // time, 2500 bytes go down to 1500, then 500, which wait for the next sample. Exactly 1000
    // bytes also wait. If only 600 are held after the append, they are offered at once.
    const bool wasShort = pcmBuffer_.size() < block;
    HRESULT last = S_OK;
    for (;;) {
        const uint32_t held = pcmBuffer_.size();
        if (!(held > block || (wasShort && held > 0))) {
            break;
        }
        last = pump(*nextStage_, pcmBuffer_);
        if (failed(last)) {
            fail(last);
            break;
        }
        if (pcmBuffer_.size() == held) {
            break;  // the next stage took nothing
        }
    }
    return last;
}

HRESULT WmReaderCallback::OnStreamSample(uint16_t, uint64_t, uint64_t, uint32_t, INSSBuffer*,
                                         void*) {
    return S_OK;
}

HRESULT WmReaderCallback::OnTime(uint64_t, void*) {
    // S_FALSE without a new DeliverTime ends the chain of time callbacks.
    if (deliveryStopped_) {
        return S_FALSE;
    }
    deliveryTime_ += kTimeStep;
    return readerAdvanced_->DeliverTime(deliveryTime_);
}

HRESULT WmReaderCallback::OnStreamSelection(uint16_t, uint16_t*, int32_t*, void*) {
    return S_OK;
}

HRESULT WmReaderCallback::OnOutputPropsChanged(uint32_t, WM_MEDIA_TYPE*, void*) {
    return S_OK;
}

// Asked for only when a reader is set to use its client's buffers, which Run does not request.
HRESULT WmReaderCallback::AllocateForStream(uint16_t, uint32_t, INSSBuffer**, void*) {
    return E_NOTIMPL;
}

HRESULT WmReaderCallback::AllocateForOutput(uint32_t, uint32_t, INSSBuffer**, void*) {
    return E_NOTIMPL;
}
