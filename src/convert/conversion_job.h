// The state of one conversion: its result code, the slot whose stage reports
// progress, its pause state, its temporary output name and its three stage
// slots. Any number of jobs may run at once, each on its own thread; the job
// of SXConvertFile is also the process's current job, which GetFileStatus,
// Pause and Cancel reach through the process-wide job reference.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "convert/stage.h"
#include "sxconvert.h"
#include "util/dual_string.h"

class ConversionJob final : public FailureSink {
  public:
    static constexpr int kSlotCount = 3;

    ConversionJob();
    // Releases the stages (see releaseStages) and leaves the job reference
    // if it still names this job.
    ~ConversionJob();
    ConversionJob(const ConversionJob&) = delete;
    ConversionJob& operator=(const ConversionJob&) = delete;

    // Makes this the process's job. False, changing nothing, while another
    // job is current.
    bool makeCurrent();
    // Clears the job reference when it names this job.
    void leaveCurrent();

    // Puts an owned stage into an empty slot and attaches it to the job's
    // failure record. A stage placed after Pause or Cancel reached the job is
    // given the job's pause and cancel state.
    void setStage(int slot, std::unique_ptr<Stage> stage);
    // The stage in a slot, or null; for the converting thread.
    Stage* stage(int slot) const { return slots_[slot].stage.get(); }
    // The slot's owned memory block (the MP3 encoder's configuration record).
    std::vector<uint8_t>& auxiliary(int slot) { return slots_[slot].auxiliary; }
    // For slots 0, 1, 2 in order: clears the slot, then closes its stage
    // (which finishes what it writes), destroys it and frees its block.
    // Returns the first failing close result, else S_OK.
    HRESULT releaseStages();

    // The start of a run: no failure, no warning and, unless
    // keepEarlyControl, result code 0 and no cancel pending.
    void resetResult();
    // A Cancel that reaches the job before its run holds for the run.
    void keepEarlyControl() { keepEarlyControl_ = true; }
    // A Cancel has reached the job.
    bool cancelRequested() const;
    // The code most recently given to Cancel during the run (0 when none).
    int32_t resultCode() const { return resultCode_.load(); }
    // Names the slot whose stage GetFileStatus reports.
    void setCurrentSlot(int slot) { currentSlot_.store(slot); }
    int32_t currentSlot() const { return currentSlot_.load(); }

    // The first failure of the job and where it came from: the slot of the
    // stage that reported it, or kJobItself for the job's own steps
    // (detection, probing, building the chain, the files).
    static constexpr int kJobItself = -1;
    struct Failure {
        HRESULT code = S_OK;
        int slot = kJobItself;
    };
    // Keeps code (a failure) unless an earlier failure was kept. Safe from
    // any thread.
    void noteFailure(HRESULT code, int slot = kJobItself);
    Failure failure() const;
    // FailureSink: a stage's first failure.
    void stageFailed(int slot, HRESULT code) override { noteFailure(code, slot); }
    // The first warning a stage gave during the run; S_OK when none.
    HRESULT warning() const;
    void stageWarned(int slot, HRESULT code) override;

    // The record of the running call (not owned).
    ConvertParams* params = nullptr;
    // The temporary output of the run; the record's outputName points at its
    // text while the job runs.
    DualString temporaryName;
    // The gain in dB the run applied to the audio (a loudness target); 0: none.
    double gainDb = 0;
    // The platform has wide-character file functions.
    const bool wideApi;

    // The control of this job. Each is safe from any thread, holds the job's
    // lock only while it reads the job and sets flags, and never waits for
    // the conversion.
    // Milliseconds of input read by the reporting stage; 0 without a stage in
    // that slot.
    uint32_t position() const;
    // Toggles the job's pause state and every stage's pause flag; returns the
    // new state (1 paused, 0 running).
    int32_t togglePaused();
    // Stores code as the result and cancels every stage.
    void stop(int32_t code);

    // The same for the current job: 0, 0 and nothing without one.
    static uint32_t currentPosition();
    static int32_t togglePause();
    static void cancel(int32_t code);

  private:
    struct Slot {
        std::unique_ptr<Stage> stage;
        std::vector<uint8_t> auxiliary;
    };

    // Guards the slots' stage pointers and the pause and cancel state.
    mutable std::mutex lock_;
    mutable std::mutex failureLock_;
    Failure failure_;
    HRESULT warning_ = S_OK;
    std::atomic<int32_t> resultCode_{0};
    std::atomic<int32_t> currentSlot_{0};
    // Guarded by lock_.
    int32_t paused_ = 0;
    bool cancelRequested_ = false;
    bool keepEarlyControl_ = false;
    // The slots' stage pointers change only under lock_.
    std::array<Slot, kSlotCount> slots_;
};
