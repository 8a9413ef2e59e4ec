// Waiting in tests for what another thread does, without fixed sleeps.
#pragma once

#include <chrono>
#include <thread>

namespace sxtest {

// Tests the condition every millisecond for up to ten seconds; its last result.
template <typename Condition>
bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace sxtest
