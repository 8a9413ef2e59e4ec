// The callback of the Windows Media input: it opens and starts the reader,
// advances the reader's clock, and pumps each decoded sample into the next
// stage on the reader's thread. Pause and cancel reach the reader through it
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "convert/pcm_buffer.h"
#include "convert/stage.h"
#include "platform/wmsdk/ref_counted.h"
#include "platform/wmsdk/wm_reader_interfaces.h"
#include "util/event.h"

class WmReaderCallback final : public RefCounted<IWMReaderCallback, IWMReaderCallbackAdvanced> {
  public:
    // How far the reader may decode ahead when it starts, and per OnTime.
    static constexpr uint64_t kStartStep = 5000000;  // 0.5 s in 100-ns units
    static constexpr uint64_t kTimeStep = 10000000;  // 1 s

    // One reference, which the owner keeps for the object's whole life: the
    // owner holds it as a member and destroys it, a count of 0 does not. The
    // run's failures are source's (Stage::fail): the stage whose open runs it.
    explicit WmReaderCallback(Stage& source);
    // Closes and releases the reader.
    ~WmReaderCallback() override;

    HRESULT QueryInterface(const IID& iid, void** object) override;

    HRESULT OnStatus(WMT_STATUS status, HRESULT result, AttrType type, const uint8_t* value,
                     void* context) override;
    // Sets the position from the sample time, appends the sample to the
    // bytes held and pumps them on: while more than the next stage's block
    // size is held, or once when less than that was held after the append.
    HRESULT OnSample(uint32_t output, uint64_t sampleTime, uint64_t duration, uint32_t flags,
                     INSSBuffer* sample, void* context) override;
    HRESULT OnStreamSample(uint16_t stream, uint64_t sampleTime, uint64_t duration, uint32_t flags,
                           INSSBuffer* sample, void* context) override;
    // Lets the reader decode one step further, until the run has ended.
    HRESULT OnTime(uint64_t time, void* context) override;
    HRESULT OnStreamSelection(uint16_t count, uint16_t* streams, int32_t* selections,
                              void* context) override;
    HRESULT OnOutputPropsChanged(uint32_t output, WM_MEDIA_TYPE* type, void* context) override;
    HRESULT AllocateForStream(uint16_t stream, uint32_t size, INSSBuffer** buffer,
                              void* context) override;
    HRESULT AllocateForOutput(uint32_t output, uint32_t size, INSSBuffer** buffer,
                              void* context) override;

    // Creates a reader, opens inputName with it, checks that output 0 is
    // audio (E_UNEXPECTED otherwise) and starts it on the user clock; the
    // samples then go to nextStage and their times, in milliseconds, to
    // *positionTarget. Returns the failure of any of these steps, else the
    // result of Start. A cancel asked for before the reader started ends the
    // run at once (S_OK); a pause holds the start until the resume.
    HRESULT Run(const char16_t* inputName, Stage* nextStage, std::atomic<uint32_t>* positionTarget);
    // Where the samples go and where their times go (Run sets both).
    void deliverTo(Stage* nextStage, std::atomic<uint32_t>* positionTarget);
    // After a successful Run: blocks until the run has ended (end of file,
    // stop, error, or the end of the reader's thread). Why a run failed (the
    // reader's error, a later stage's failure, or a missing codec with no
    // audio delivered) is then the source stage's failure().
    void waitFinished() { finishedEvent_.wait(); }

    // Pauses the reader, or resumes it when this object paused it.
    void togglePause();
    // Stops the reader.
    void cancel();

  private:
    void released() override {}
    // Fails the source stage (its first failure stays) and stops the reader.
    void fail(HRESULT status);
    void finish();

    Event finishedEvent_{Event::Reset::Manual};
    std::atomic<uint32_t>* positionTarget_ = nullptr;
    Stage* nextStage_ = nullptr;
    PcmBuffer pcmBuffer_;
    IWMReader* reader_ = nullptr;
    IWMReaderAdvanced* readerAdvanced_ = nullptr;
    Event openedEvent_{Event::Reset::Manual};
    uint64_t deliveryTime_ = 0;
    bool deliveryStopped_ = false;

    // The control calls' view of the reader, guarded by control_.
    std::mutex control_;
    int32_t paused_ = 0;
    bool started_ = false;
    bool startHeld_ = false;  // paused before it started: Start waits for the resume
    bool pauseWanted_ = false;
    bool cancelWanted_ = false;

    Stage& source_;
    // Written on the reader's thread.
    bool codecMissing_ = false;
    bool samplesArrived_ = false;
};
