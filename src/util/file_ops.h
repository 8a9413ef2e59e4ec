// File operations by name, and the safe replacement of a file by a new copy.
#pragma once

#include "util/dual_string.h"
#include "util/file_wrapper.h"

bool fileExists(const DualString& name);
// True when the file is gone afterwards (also when it never existed).
bool removeFile(const DualString& name);
// Gives the open file the permission bits of the file at `from`.
bool copyMode(const DualString& from, FileWrapper& to);
// Flushes `temp` to the disk, closes it and renames it over `target` in one
// step (rename replaces atomically), then flushes the folder. On failure the
// temporary file is left for the caller to remove; `target` is untouched,
// and *error, when given, is the code of the call that failed.
bool commitReplace(FileWrapper& temp, const DualString& target, HRESULT* error = nullptr);
// The folder part of a path, up to and including its last '/', or "./".
DualString folderOf(const DualString& path);
