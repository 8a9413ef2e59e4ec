/*
 * Keeps the last status in one atomic that all threads share.
 */
#include "convert/last_error.h"

#include <atomic>

namespace {

std::atomic<HRESULT> lastStatus{S_OK};

}  // namespace

HRESULT lastError() {
    return lastStatus.load();
}

void setLastError(HRESULT code) {
    lastStatus.store(code);
}
