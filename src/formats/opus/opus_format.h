// The Ogg Opus format.
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kOpusFormat;
