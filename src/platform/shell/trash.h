// The desktop's trash (the Recycle Bin of this platform).
#pragma once

#include "util/dual_string.h"

// Moves the file to the trash of the desktop (the freedesktop.org trash under
// $XDG_DATA_HOME, or the trash folder of the file's volume). True when the
// file is in the trash; false when the trash refused it, and the file is then
// where it was. Never deletes the file.
bool moveToTrash(const DualString& path);
