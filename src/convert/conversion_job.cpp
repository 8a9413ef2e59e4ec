/*
 * Keeps the state of one conversion and its stages, and lets other threads steer it while it runs.
 * The static calls find the current job under jobLock and forward to its members, which take lock_
 * and act on the stages in the slots. Failures and warnings go to a record under failureLock_, so
 * a stage can report without touching lock_.
 */
#include "convert/conversion_job.h"

#include <mutex>

#include "util/file_wrapper.h"

namespace {

// Guards the job reference. Taken before a job's own lock, never after.
std::mutex jobLock;
// Not owned. It is read and written under jobLock alone.
ConversionJob* currentJob = nullptr;

}  // namespace

ConversionJob::ConversionJob() : wideApi(::wideApi) {}

// Leaving first matters: a static control call holds jobLock until it returns, so leaveCurrent
// waits for one in progress, and later calls no longer find the job whose stages are about to go.
ConversionJob::~ConversionJob() {
    leaveCurrent();
    releaseStages();
}

bool ConversionJob::makeCurrent() {
    std::lock_guard<std::mutex> hold(jobLock);
    if (currentJob != nullptr) {
        return false;
    }
    currentJob = this;
    return true;
}

void ConversionJob::leaveCurrent() {
    std::lock_guard<std::mutex> hold(jobLock);
    if (currentJob == this) {
        currentJob = nullptr;
    }
}

void ConversionJob::setStage(int slot, std::unique_ptr<Stage> stage) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stage != nullptr) {
        // Attached and brought to the job's state before it enters the slot, all under lock_, so a
        // concurrent pause or cancel comes either wholly before or wholly after. togglePause flips
        // a flag, hence the isPaused test.
        stage->attach(this, slot);
        // A pause or cancel that came before the stage existed still holds.
        if (paused_ != 0 && !stage->isPaused()) {
            stage->togglePause();
        }
        if (cancelRequested_) {
            stage->cancel();
        }
    }
    slots_[slot].stage = std::move(stage);
}

void ConversionJob::noteFailure(HRESULT code, int slot) {
    if (succeeded(code)) {
        return;
    }
    std::lock_guard<std::mutex> hold(failureLock_);
    // The initial S_OK marks an empty record. Code and slot are written together, so failure()
    // cannot pair the code of one failure with the slot of another.
    if (succeeded(failure_.code)) {
        failure_ = {code, slot};
    }
}

ConversionJob::Failure ConversionJob::failure() const {
    std::lock_guard<std::mutex> hold(failureLock_);
    return failure_;
}

void ConversionJob::stageWarned(int, HRESULT code) {
    std::lock_guard<std::mutex> hold(failureLock_);
    if (warning_ == S_OK) {
        warning_ = code;
    }
}

HRESULT ConversionJob::warning() const {
    std::lock_guard<std::mutex> hold(failureLock_);
    return warning_;
}

HRESULT ConversionJob::releaseStages() {
    HRESULT first = S_OK;
    for (int index = 0; index < kSlotCount; ++index) {
        Slot& slot = slots_[index];
        std::unique_ptr<Stage> stage;
        {
            std::lock_guard<std::mutex> hold(lock_);
            stage = std::move(slot.stage);
        }
        // Closed and destroyed outside the lock: finishing an output may take
        // a while, and the control functions must not wait for it (nor reach
        // a stage that is being closed).
        if (stage != nullptr) {
            // Stands as the result if close throws, so the loop still reaches the remaining slots.
            HRESULT closed = E_UNEXPECTED;
            try {
                closed = stage->close();
            } catch (...) {
                // Counted as a failed close; the stage is still destroyed.
            }
            if (closed < 0 && first >= 0) {
                first = closed;
            }
            noteFailure(closed, index);
            stage.reset();
        }
        // Swapping with an empty vector gives the memory back, which clear() need not do. The
        // stage is already destroyed here.
        std::vector<uint8_t>().swap(slot.auxiliary);
    }
    return first;
}

// The pause state is left alone, so a pause made before the run still reaches the stages set
// later.
void ConversionJob::resetResult() {
    gainDb = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!keepEarlyControl_) {
            resultCode_.store(0);
            cancelRequested_ = false;
        }
    }
    std::lock_guard<std::mutex> hold(failureLock_);
    failure_ = Failure();
    warning_ = S_OK;
}

bool ConversionJob::cancelRequested() const {
    std::lock_guard<std::mutex> hold(lock_);
    return cancelRequested_;
}

uint32_t ConversionJob::position() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Read once, as another thread may change the slot between the range check and the indexing.
    const int32_t slot = currentSlot();
    if (slot < 0 || slot >= kSlotCount) {
        return 0;
    }
    const Stage* stage = slots_[slot].stage.get();
    return stage == nullptr ? 0 : stage->currentPosition();
}

int32_t ConversionJob::togglePaused() {
    std::lock_guard<std::mutex> hold(lock_);
    paused_ = paused_ == 0 ? 1 : 0;
    for (Slot& slot : slots_) {
        if (slot.stage != nullptr) {
            slot.stage->togglePause();
        }
    }
    return paused_;
}

void ConversionJob::stop(int32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    // A later call overwrites the code: stop(1) followed by stop(2) leaves 2.
    resultCode_.store(code);
    cancelRequested_ = true;
    for (Slot& slot : slots_) {
        if (slot.stage != nullptr) {
            slot.stage->cancel();
        }
    }
}

uint32_t ConversionJob::currentPosition() {
    std::lock_guard<std::mutex> hold(jobLock);
    return currentJob == nullptr ? 0 : currentJob->position();
}

int32_t ConversionJob::togglePause() {
    std::lock_guard<std::mutex> hold(jobLock);
    return currentJob == nullptr ? 0 : currentJob->togglePaused();
}

void ConversionJob::cancel(int32_t code) {
    std::lock_guard<std::mutex> hold(jobLock);
    if (currentJob != nullptr) {
        currentJob->stop(code);
    }
}
