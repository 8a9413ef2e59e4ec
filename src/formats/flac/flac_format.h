// The FLAC format: native FLAC files, read and written on libFLAC, and FLAC
// in Ogg, read.
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kFlacFormat;
