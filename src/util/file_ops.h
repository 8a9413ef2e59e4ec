// File operations by name. ReplacementFile (util/replacement_file.h) puts a
// new copy of a file in its place.
#pragma once

#include "util/dual_string.h"

bool fileExists(const DualString& name);
// True when the file is gone afterwards (also when it never existed).
bool removeFile(const DualString& name);
// The folder part of a path, up to and including its last '/', or "./".
DualString folderOf(const DualString& path);
