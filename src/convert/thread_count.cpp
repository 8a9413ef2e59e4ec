/*
 * Keeps one process-wide setting and turns a setting into a usable thread count.
 */
#include "convert/thread_count.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

std::atomic<int32_t> setting{1};

}  // namespace

bool setThreadSetting(int32_t n) {
    if (n < 0) {
        return false;
    }
    setting.store(n);
    return true;
}

int32_t threadSetting() {
    return setting.load();
}

uint32_t threadsFor(int32_t n) {
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1; a
    // setting of 1000 becomes 256.
    const uint32_t wanted =
        n > 0 ? static_cast<uint32_t>(n) : std::max(1u, std::thread::hardware_concurrency());
    return std::min(wanted, kMaxConversionThreads);
}
