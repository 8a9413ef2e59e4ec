// File operations by name, and the safe replacement of a file by a new copy.
#pragma once

#include <functional>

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
// Closes `temp` and renames it over `target` without flushing either: for a
// target that is not yet in place. On failure *error (when given) is the
// rename's code and the temporary file is left for the caller.
bool moveOver(FileWrapper& temp, const DualString& target, HRESULT* error = nullptr);
// Edits a file through a copy: copies it (bytes and permission bits) to
// path + "~", lets edit change the copy by name, and puts the copy in place
// with commitReplace. False, with the file as it was and no copy left, when
// the copy, the edit or the replacement fails.
bool replaceThroughCopy(const DualString& path, const std::function<bool(const DualString&)>& edit);
// The folder part of a path, up to and including its last '/', or "./".
DualString folderOf(const DualString& path);
