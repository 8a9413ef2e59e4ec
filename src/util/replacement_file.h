// A new file that takes the place of another in one step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "util/dual_string.h"
#include "util/file_wrapper.h"

// Written under a temporary name beside the file it replaces (the target),
// then flushed to the disk and renamed over the target, and the folder
// flushed. The temporary file is always created exclusively, so that it is
// never a file or a link someone else put there. Until commit succeeds the
// target is untouched; a temporary file that is not committed is removed
// when the object goes.
class ReplacementFile {
  public:
    // Nothing is created yet.
    explicit ReplacementFile(const DualString& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file `name`, open for access. A taken name fails
    // with E_FILE_EXISTS, unless replaceStale: then a file or link left there
    // (by a run that was killed) is removed first, never written through; a
    // folder there stays and fails.
    bool create(const DualString& name, uint32_t access, bool replaceStale = false);
    // Creates the first free one of names(0), names(1), ... names(last).
    bool createFirstFree(const std::function<DualString(int)>& names, int last, uint32_t access);
    // Creates a name of this process's own: the target's name + ".sx~PID-N".
    bool createOwn(uint32_t access);

    // True while the temporary file is open.
    bool valid() const { return file_ && file_->valid(); }
    // The code of the call that failed, as hresultFromErrno gives it (of
    // FileWrapper's calls, its error()); S_OK when none failed.
    HRESULT error() const;
    const DualString& target() const { return target_; }
    // The temporary file's name; empty before a create succeeded.
    const DualString& name() const { return name_; }
    // The open temporary file; only while valid().
    FileWrapper& file() { return *file_; }

    // Gives the temporary file the target's permission bits, and its owner
    // where the system allows it. True also when there is no target yet.
    bool keepMode();
    // Closes the temporary file and keeps its name, for a file that others
    // write by name; commit opens it again.
    void close();
    // Forces the temporary file's data to the disk (commit does it too), so
    // that what can fail late fails before the caller moves other files.
    // False, with the temporary file removed, when it failed.
    bool flush();
    // Puts the temporary file in place of the target. False, with the target
    // untouched and the temporary file removed, when a step failed. Without
    // durable nothing is flushed: for a target that is not in place yet,
    // whose owner flushes it.
    bool commit(bool durable = true);
    // Closes and removes the temporary file, unless it was committed.
    void discard();

  private:
    // Creates name exclusively and makes it the temporary file; false, with
    // error_ set, when that failed.
    bool open(const DualString& name, uint32_t access);
    bool fail(HRESULT code);

    DualString target_;
    DualString name_;
    std::optional<FileWrapper> file_;
    HRESULT error_ = S_OK;
};
