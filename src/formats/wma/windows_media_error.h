// The message shown when the Windows Media writer cannot be set up.
#pragma once

#include "util/hresult.h"

// Shows the text of code (errorText) with the caption "Internal error"
// through the message sink, and returns when the sink does.
void ShowWindowsMediaError(HRESULT code);
