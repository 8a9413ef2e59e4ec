/*
 * A flag under a mutex: set wakes all waiters, and in automatic mode the first to retake the lock
 * clears it.
 */
#include "util/event.h"

void Event::set() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

void Event::reset() {
    std::lock_guard<std::mutex> hold(lock_);
    set_ = false;
}

void Event::wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return set_; });
    if (mode_ == Reset::Automatic) {
        set_ = false;
    }
}
