// The process-wide temporary path of the conversion entry: the record's
// output name points at its text while a conversion runs.
#pragma once

#include "util/dual_string.h"

// The temporary output path of the current or last conversion.
const DualString& temporaryPath();
void setTemporaryPath(const DualString& path);
