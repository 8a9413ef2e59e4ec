// The WAV format: RIFF WAVE files (and whatever else the AVI file layer
// reads), written as PCM or IEEE float.
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kWavFormat;
