// A waitable event with the two reset modes of a Win32 event: a manual-reset
// event stays set until reset; an automatic-reset event lets one wait through
// and clears itself.
#pragma once

#include <condition_variable>
#include <mutex>

class Event {
  public:
    enum class Reset { Manual, Automatic };

    explicit Event(Reset mode) : mode_(mode) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Blocks until the event is set.
    void wait();

  private:
    const Reset mode_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
};
