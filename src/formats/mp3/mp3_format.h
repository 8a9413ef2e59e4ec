// The MP3 format: MPEG audio Layer III (Layers I and II read too).
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kMp3Format;
