// One sample of interleaved little-endian PCM as a number in -1..1, and back.
#pragma once

#include <cstdint>

#include "platform/acm/wave_format_info.h"

// The sample at p as a fraction of full scale; 0 for a float that is not finite.
double decodeSample(SampleKind kind, const uint8_t* p);
// Stores v at p, rounded to the nearest step and clamped to the kind's range.
void encodeSample(SampleKind kind, double v, uint8_t* p);
