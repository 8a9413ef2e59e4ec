// A throwaway format of the tests: headerless PCM, 16-bit little-endian
// stereo at 44.1 kHz, named .pcm (input type 100, output type 0x7270).
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kRawFormat;
