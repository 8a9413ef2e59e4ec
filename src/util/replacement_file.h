// A new file that takes the place of another in one step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "util/dual_string.h"
#include "util/file_wrapper.h"

// Written under a temporary name beside the file it replaces (the target),
// then flushed to the disk and renamed over the target, and the folder
// flushed. A target that has several names (hard links), or whose folder the
// caller cannot write, is written in place instead, after a copy of it was
// put on the disk (see commit). The temporary file is always created
// exclusively, so that it is never a file or a link someone else put there.
// Until commit succeeds the target is untouched; a temporary file that is not
// committed is removed when the object goes.
class ReplacementFile {
  public:
    // Nothing is created yet. A target that is a symbolic link stands for the
    // file the link leads to, so that the link stays a link.
    explicit ReplacementFile(const DualString& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // How the temporary file beside the target is named.
    enum class TemporaryName {
        // "__temp__.wav", else the first free "__temp__.N.wav" (N from 1 to
        // 9999): the output of a conversion.
        Conversion,
        // The target's name + "~", in place of a file or link a killed run
        // left there: the rewrite of an Ogg comment header, a tag edit
        // through a copy.
        Tilde,
        // The target's name + ".sx~PID-N", a name of this process's own: an
        // exported picture, a rewritten header.
        Own,
    };
    // Creates the temporary file as naming says, open for access. Where the
    // target's folder cannot be written but the target can, a Tilde or Own
    // name goes in the user's temporary folder ($TMPDIR, else /tmp) and
    // commit writes the target in place. A taken Conversion or Own name is
    // skipped; all taken fails with E_FILE_EXISTS.
    bool create(TemporaryName naming, uint32_t access);
    // The first Conversion name of target ("__temp__.wav" in its folder),
    // for a conversion that writes no file.
    static DualString conversionName(const DualString& target);
    // Creates the temporary file `name`, open for access. A taken name fails
    // with E_FILE_EXISTS, unless replaceStale: then a file or link left there
    // (by a run that was killed) is removed first, never written through; a
    // folder there stays and fails.
    bool create(const DualString& name, uint32_t access, bool replaceStale = false);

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
    // write by name (a tag library); flush and commit open it again.
    void close();
    // Forces the temporary file's data to the disk (commit does it too), so
    // that what can fail late fails before the caller moves other files.
    // False, with the temporary file removed, when it failed.
    bool flush();
    // Puts the temporary file in place of the target. False, with the target
    // untouched and the temporary file removed, when a step failed; when only
    // the flush of the folder after the rename failed, the target is already
    // replaced (error() says why). Without durable nothing is flushed: for a
    // target that is not in place yet, whose owner flushes it.
    // A target with several names, or a temporary file made in the user's
    // temporary folder, is written in place: see commitInPlace.
    bool commit(bool durable = true);
    // Closes and removes the temporary file, unless it was committed.
    void discard();
    // Makes commit rename even over a target with several names, whose other
    // names then keep the old bytes: for a target that is also what the
    // caller read from.
    void renameOverLinks() { renameOverLinks_ = true; }

  private:
    // Creates the first free one of names(0), names(1), ... names(last).
    bool createFirstFree(const std::function<DualString(int)>& names, int last, uint32_t access);
    // Creates name exclusively and makes it the temporary file; false, with
    // error_ set, when that failed.
    bool open(const DualString& name, uint32_t access);
    // Creates target + tag + "PID-N" beside the target, or in the user's
    // temporary folder when the folder refuses and the target can be written.
    bool openOwn(const char* tag, uint32_t access);
    bool openInTemporaryFolder(const char* tag, uint32_t access);
    // Writes the temporary file's bytes into the target itself, which keeps
    // its inode (its other names, owner and mode). A copy of the original is
    // made and flushed first (beside it, else in the user's temporary
    // folder); then only the blocks that differ are written and flushed; a
    // failed write puts the original's bytes back from the copy. The copy is
    // removed at the end; it stays only when the original could not be put
    // back, or the process was killed, as the one whole copy of the original.
    bool commitInPlace();
    // Forgets the temporary file without removing it.
    void keep();
    bool fail(HRESULT code);

    DualString target_;
    DualString name_;
    std::optional<FileWrapper> file_;
    HRESULT error_ = S_OK;
    bool elsewhere_ = false;  // the temporary file is in the user's temporary folder
    bool renameOverLinks_ = false;
    uint32_t share_ = FILE_SHARE_READ;
};
