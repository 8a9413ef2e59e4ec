// The text the codec layer gives a format in its format details.
#pragma once

#include <cstddef>

#include "sxconvert.h"

// "44,100 Hz, 128 kbit/s, Stereo" (PCM and float: "44,100 Hz, 16 Bit,
// Stereo"), cut to size bytes.
void describeAcmFormat(char* target, size_t size, const WAVEFORMATEX& format);
