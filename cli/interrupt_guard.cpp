/*
 * Records a stop request both as a flag to poll and as a wake-up to wait on, kept in file-level
 * state that the handler and the guard share.
 */
#include "interrupt_guard.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "exit_status.h"

namespace {

std::unique_ptr<os::Wakeup> stopped;
std::atomic<bool> stopRequested{false};

void onStop() {
    stopRequested = true;
    stopped->set();
}

}  // namespace

InterruptGuard::InterruptGuard() {
    stopped = std::make_unique<os::Wakeup>();
    if (!stopped->ready()) {
        return;
    }
    // Cleared before the handlers go in, so an early stop is not lost.
    stopRequested = false;
    ready_ = os::catchStops(onStop);
}

InterruptGuard::~InterruptGuard() {
    // The handler dereferences stopped, so it must be gone before the wake-up is freed.
    if (ready_) {
        os::releaseStops();
    }
    stopped.reset();
}

bool InterruptGuard::requested() {
    return stopRequested.load();
}

const os::Wakeup& InterruptGuard::wakeup() const {
    return *stopped;
}

int statusAfterStop(int status, const std::string& file) {
    if (!InterruptGuard::requested() || status != kExitDone) {
        return status;
    }
    std::fprintf(stderr, "sxconvert: interrupted; the change to %s had been made in full\n",
                 file.c_str());
    return kExitCancelled;
}
