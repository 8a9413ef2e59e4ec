// The file an output writer writes.
#pragma once

#include <memory>

#include "util/dual_string.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"

// Either the file the writer's caller created for it and hands it (borrowed:
// the caller puts it in place or removes it; a conversion's temporary file),
// or, without one, the writer's output name opened here: a stream (a pipe, a
// device) as it is, else a file created or emptied, for a caller that writes
// a name of its own.
class WriterFile {
  public:
    WriterFile() = default;
    ~WriterFile() = default;
    WriterFile(WriterFile&&) = default;
    WriterFile& operator=(WriterFile&&) = default;

    // Takes given when it is not null, else opens name (for reading too,
    // unless it is a stream). Returns S_OK, or why name could not be opened,
    // and then nothing is open.
    HRESULT open(FileWrapper* given, const DualString& name);
    bool isOpen() const { return file_ != nullptr; }
    FileWrapper* operator->() const { return file_; }
    FileWrapper& operator*() const { return *file_; }

    // Lets the file go: one opened here is closed, a given one stays open
    // for its owner.
    void reset();
    // Removes an incomplete file opened here (not a stream); a given one is
    // left to its owner. Then as reset.
    void discard();

  private:
    FileWrapper* file_ = nullptr;
    std::unique_ptr<FileWrapper> own_;
    bool created_ = false;  // own_ is a new file, not a stream
};
