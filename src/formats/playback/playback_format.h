// Playback on the sound card: an output with no file.
#pragma once

#include "convert/type_registry.h"

extern const FormatDescriptor kPlaybackFormat;
