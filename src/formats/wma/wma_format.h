// The Windows Media Audio format: ASF files with an audio stream.
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kWmaFormat;
