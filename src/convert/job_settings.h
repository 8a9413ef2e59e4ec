// The process-wide values a conversion shares with its stages. They are
// written by the conversion entry on the converting thread before the stages
// exist and read by the stages on that thread.
#pragma once

#include "util/dual_string.h"

// The temporary output path of the current or last conversion.
const DualString& temporaryPath();
void setTemporaryPath(const DualString& path);

// The folder of the MP3 encoder library with its final separator, as the host
// gave it to the last conversion (empty when it gave none). The encoder's file
// name is appended to it with no separator.
const DualString& encoderDirectory();
void setEncoderDirectory(const DualString& directory);
