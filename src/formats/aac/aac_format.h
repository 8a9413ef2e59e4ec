// AAC in M4A: MP4 files with an AAC track, also ALAC on input.
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kAacFormat;
