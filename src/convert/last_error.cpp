#include "convert/last_error.h"

namespace {

// Each thread has its own: conversions on other threads never change it.
thread_local HRESULT lastStatus = S_OK;

}  // namespace

HRESULT lastError() {
    return lastStatus;
}

void setLastError(HRESULT code) {
    lastStatus = code;
}
