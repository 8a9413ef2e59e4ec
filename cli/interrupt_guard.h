// The tool's handling of the signals that ask it to stop (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT): while a guard lives, each of them, however many arrive,
// only records the request, so that the command can cancel its work, remove
// what it was writing and exit with status 1. One guard at a time.
#pragma once

#include <string>

#include "os.h"

class InterruptGuard {
  public:
    // Installs the handlers; the previous ones come back with the destructor.
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // False when the handlers could not be set up.
    bool ready() const { return ready_; }
    // A stop was asked for since the guard was made.
    static bool requested();
    // Set once a stop was asked for (for os::waitFor).
    const os::Wakeup& wakeup() const;

  private:
    bool ready_ = false;
};

// For a command whose one write cannot stop part way (a tag or picture edit,
// through a temporary copy that is renamed over the file): with a stop asked
// for while it ran, the cancelled status and a message saying that file was
// written in full; else status.
int statusAfterStop(int status, const std::string& file);
