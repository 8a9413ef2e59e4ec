// The AIFF format: AIFF and AIFF-C files, read as PCM or float, written as
// AIFF (PCM) or AIFF-C "fl32" and "fl64" (IEEE float).
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kAiffFormat;
