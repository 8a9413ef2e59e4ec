// What a status code concerns (an SX_ERROR_* category of sxconvert.h), for
// the tool and hosts that word a failure without knowing every code.
#pragma once

#include "util/hresult.h"

int errorCategory(HRESULT code);
