// File operations by name. ReplacementFile (util/replacement_file.h) puts a
// new copy of a file in its place.
#pragma once

#include <functional>

#include "util/dual_string.h"

class FileWrapper;

bool fileExists(const DualString& name);
// True when name is an existing file that is not a regular file or a folder:
// a pipe, a socket or a device such as /dev/stdout. Such an output is written
// in order from its start, never seeked, renamed or replaced.
bool isStreamOutput(const DualString& name);
// True when name leads, through no symbolic link, to the file that file has
// open: for a library that reopens by name what was written through file.
bool namesFile(const DualString& name, const FileWrapper& file);
// True when the file is gone afterwards (also when it never existed).
bool removeFile(const DualString& name);
// Renames from to to in one step, replacing a file at to; false (errno set)
// when it failed, and both are then as they were.
bool renameReplacing(const DualString& from, const DualString& to);
// Edits a file through a copy: copies it (bytes and permission bits) to
// path + "~" (in place of a file or link a killed run left there; in the
// user's temporary folder when the file's folder cannot be written), lets
// edit change the copy by name, and puts the copy in place (see
// ReplacementFile). A link's target is edited. False, with the file as it
// was and no copy left, when the copy, the edit or the replacement fails.
bool replaceThroughCopy(const DualString& path, const std::function<bool(const DualString&)>& edit);
// The folder part of a path, up to and including its last '/' (on Windows
// also '\\' or the ':' of a drive), or "./".
DualString folderOf(const DualString& path);
