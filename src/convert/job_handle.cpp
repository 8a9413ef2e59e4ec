/*
 * Keeps the set of live job handles and runs each job at most once, from Ready through Running to
 * Finished. Each entry point that is given a handle looks it up in the set under handlesLock
 * before touching the job. run() gives the lock up during the conversion, so other threads can
 * read the position, pause or cancel meanwhile, while free() refuses a running job.
 */
#include "convert/job_handle.h"

#include <mutex>
#include <new>
#include <unordered_set>

#include "convert/convert_file.h"

namespace {

// Guards the set of live handles and every job's state. Taken before a job's
// own lock, never after.
std::mutex handlesLock;

std::unordered_set<const SXJob*>& liveHandles() {
    static std::unordered_set<const SXJob*> handles;
    return handles;
}

// Compares the pointer's value without following it, so a handle already freed can be looked up.
// The caller must hold handlesLock.
bool isLive(const SXJob* job) {
    return job != nullptr && liveHandles().count(job) != 0;
}

}  // namespace

SXJob::SXJob(const ConvertParams& params, const char16_t* encoderDirectory)
    : input_(params.inputName),
      output_(params.outputName),
      encoderDirectory_(encoderDirectory != nullptr ? encoderDirectory : u""),
      hasEncoderDirectory_(encoderDirectory != nullptr),
      params_(params) {
    // The copied record still points at the host's strings; from here on it points at the job's
    // own copies, which live as long as the job.
    params_.inputName = input_.c_str();
    params_.outputName = output_.c_str();
    job_.keepEarlyControl();
}

SXJob* SXJob::create(const ConvertParams* params, const char16_t* encoderDirectory,
                     HRESULT* error) {
    if (params == nullptr || params->inputName == nullptr || params->outputName == nullptr) {
        *error = E_INVALIDARG;
        return nullptr;
    }
    try {
        SXJob* job = new SXJob(*params, encoderDirectory);
        std::lock_guard<std::mutex> hold(handlesLock);
        try {
            liveHandles().insert(job);
        } catch (...) {
            // No one else has seen the handle yet, so a failed insert can delete the job directly;
            // the outer handler turns the exception into E_OUTOFMEMORY.
            delete job;
            throw;
        }
        *error = S_OK;
        return job;
    } catch (...) {
        *error = E_OUTOFMEMORY;
        return nullptr;
    }
}

int32_t SXJob::run(SXJob* job, const TypeRegistry& registry, HRESULT* error) {
    {
        std::lock_guard<std::mutex> hold(handlesLock);
        if (!isLive(job)) {
            *error = E_INVALIDARG;
            return -1;
        }
        if (job->state_ != State::Ready) {
            *error = job->state_ == State::Running ? SX_E_JOB_RUNNING : SX_E_JOB_DONE;
            return -1;
        }
        // Set under the same lock as the check, so of two threads calling run() only one gets
        // through, and free() leaves the job alone while the lock is released.
        job->state_ = State::Running;
    }
    int32_t result = -1;
    HRESULT code = E_FAIL;
    if (job->job_.cancelRequested()) {
        result = job->job_.resultCode();
        code = S_OK;
    } else {
        try {
            result =
                convertWithJob(job->job_, job->params_,
                               job->hasEncoderDirectory_ ? job->encoderDirectory_.c_str() : nullptr,
                               registry, &code);
        } catch (...) {
            result = -1;
            code = E_FAIL;
        }
    }
    // Stored before the state becomes Finished: from then on another thread may free the job, so
    // only locals are used after that block. The field is atomic because lastError() can read it
    // while this store runs without the lock.
    job->lastError_.store(code);
    {
        std::lock_guard<std::mutex> hold(handlesLock);
        job->state_ = State::Finished;
    }
    *error = code;
    return result;
}

uint32_t SXJob::position(const SXJob* job, HRESULT* error) {
    std::lock_guard<std::mutex> hold(handlesLock);
    if (!isLive(job)) {
        *error = E_INVALIDARG;
        return 0;
    }
    *error = S_OK;
    return job->job_.position();
}

int32_t SXJob::togglePause(SXJob* job, HRESULT* error) {
    std::lock_guard<std::mutex> hold(handlesLock);
    if (!isLive(job)) {
        *error = E_INVALIDARG;
        return -1;
    }
    *error = S_OK;
    return job->job_.togglePaused();
}

int32_t SXJob::cancel(SXJob* job, int32_t code, HRESULT* error) {
    std::lock_guard<std::mutex> hold(handlesLock);
    if (!isLive(job)) {
        *error = E_INVALIDARG;
        return -1;
    }
    job->job_.stop(code);
    *error = S_OK;
    return 0;
}

HRESULT SXJob::lastError(const SXJob* job, HRESULT* error) {
    std::lock_guard<std::mutex> hold(handlesLock);
    if (!isLive(job)) {
        *error = E_INVALIDARG;
        return E_INVALIDARG;
    }
    *error = S_OK;
    return job->lastError_.load();
}

int32_t SXJob::free(SXJob* job, HRESULT* error) {
    if (job == nullptr) {
        *error = S_OK;
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(handlesLock);
        if (!isLive(job)) {
            *error = E_INVALIDARG;
            return -1;
        }
        if (job->state_ == State::Running) {
            *error = SX_E_JOB_RUNNING;
            return -1;
        }
        // Once out of the set, the handle is refused by every other call, so the delete can happen
        // after the lock is released.
        liveHandles().erase(job);
    }
    delete job;
    *error = S_OK;
    return 0;
}
