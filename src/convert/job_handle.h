// A conversion the host holds by handle (SXJob): its own copy of the request
// and its names, its job state, its result and its last error. Every call
// checks the handle against the live ones under one lock, so a null, freed or
// running handle is refused with a code instead of being used.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "convert/conversion_job.h"
#include "convert/type_registry.h"
#include "sxconvert.h"

struct SXJob final {
  public:
    // Each of these leaves in *error what the calling thread's last error
    // becomes: S_OK, or why the call was refused or failed.

    // A job for a copy of params, its names and encoderDirectory (which may
    // be null). Null when params or one of its names is null, or memory ran
    // out.
    static SXJob* create(const ConvertParams* params, const char16_t* encoderDirectory,
                         HRESULT* error);
    // Runs the conversion on the calling thread, once, as SXConvertFile
    // would (the job's copy of the record is normalised, not the host's).
    // A job cancelled before it runs converts nothing and returns the code.
    // -1 when the conversion fails or the call is refused: a handle that is
    // not live, a job that runs (SX_E_JOB_RUNNING) or has run (SX_E_JOB_DONE).
    static int32_t run(SXJob* job, const TypeRegistry& registry, HRESULT* error);
    // Milliseconds of input read so far; 0 before and after the run.
    static uint32_t position(const SXJob* job, HRESULT* error);
    // Toggles the pause state (which holds from before the run on); returns
    // it (1 paused, 0 running), -1 for a handle that is not live.
    static int32_t togglePause(SXJob* job, HRESULT* error);
    // Stops the job with code (from before the run on); 0, or -1 for a
    // handle that is not live.
    static int32_t cancel(SXJob* job, int32_t code, HRESULT* error);
    // What SXGetLastError gave on the running thread after the job's run; 0
    // before it; E_INVALIDARG for a handle that is not live.
    static HRESULT lastError(const SXJob* job, HRESULT* error);
    // Frees the job: 0, also for null; -1 for a handle that is not live or a
    // job that runs (SX_E_JOB_RUNNING), which stays as it was.
    static int32_t free(SXJob* job, HRESULT* error);

    SXJob(const SXJob&) = delete;
    SXJob& operator=(const SXJob&) = delete;

  private:
    enum class State { Ready, Running, Finished };

    SXJob(const ConvertParams& params, const char16_t* encoderDirectory);
    ~SXJob() = default;

    std::u16string input_;
    std::u16string output_;
    std::u16string encoderDirectory_;
    bool hasEncoderDirectory_;
    ConvertParams params_;
    ConversionJob job_;
    // Guarded by the lock of the live handles.
    State state_ = State::Ready;
    std::atomic<HRESULT> lastError_{S_OK};
};
