// The Ogg Vorbis format.
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kOggFormat;
