// The status of the calling thread's last conversion or tag call, for
// SXGetLastError.
#pragma once

#include "util/hresult.h"

// 0 after a call that succeeded, else the code of its failure.
HRESULT lastError();
void setLastError(HRESULT code);
