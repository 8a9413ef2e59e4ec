// The Monkey's Audio (APE) format.
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kApeFormat;
