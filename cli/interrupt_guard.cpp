#include "interrupt_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>

#include "exit_status.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int wakePipe[2] = {-1, -1};
std::atomic<bool> stopRequested{false};
struct sigaction previous[std::size(kSignals)];

void onSignal(int) {
    stopRequested = true;
    const char c = 'c';
    // The pipe is non-blocking: once it is full, the wake-up is there anyway.
    [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &c, 1);
}

}  // namespace

InterruptGuard::InterruptGuard() {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
        return;
    }
    stopRequested = false;
    catchStopSignals(onSignal, SA_RESTART, previous);
    ready_ = true;
}

InterruptGuard::~InterruptGuard() {
    if (!ready_) {
        return;
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &previous[i], nullptr);
    }
    close(wakePipe[0]);
    close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

bool InterruptGuard::requested() {
    return stopRequested.load();
}

int InterruptGuard::fd() const {
    return wakePipe[0];
}

void catchStopSignals(void (*handler)(int), int flags, struct sigaction* saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction before {};
        sigaction(kSignals[i], nullptr, &before);
        if (saved != nullptr) {
            saved[i] = before;
        }
        if (before.sa_handler != SIG_IGN) {
            sigaction(kSignals[i], &action, nullptr);
        }
    }
}

int statusAfterStop(int status, const std::string& file) {
    if (!InterruptGuard::requested() || status != kExitDone) {
        return status;
    }
    std::fprintf(stderr, "sxconvert: interrupted; the change to %s had been made in full\n",
                 file.c_str());
    return kExitCancelled;
}
