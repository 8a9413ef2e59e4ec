// Sequential reads of an open file through a buffer of its own, so that a
// caller that takes the file in small blocks does not pay a system call for
// each of them.
#pragma once

#include <cstdint>
#include <vector>

#include "util/file_wrapper.h"
#include "util/hresult.h"

class FileReader {
  public:
    static constexpr uint32_t kDefaultSize = 64 * 1024;

    // Reads `file` from its position on; the file must outlive the reader and
    // is not read or moved by anyone else meanwhile.
    explicit FileReader(FileWrapper& file, uint32_t bufferSize = kDefaultSize);

    // Like FileWrapper::read: fewer bytes than asked only at the end of the
    // file or on an error.
    uint32_t read(void* buffer, uint32_t count);
    // The error of the file's read that stopped the data; S_OK before the
    // bytes it did read were all given out.
    HRESULT error() const { return error_; }

  private:
    FileWrapper& file_;
    std::vector<uint8_t> buffer_;
    uint32_t start_ = 0;  // the first byte not yet given out
    uint32_t end_ = 0;    // past the last byte held
    bool exhausted_ = false;
    HRESULT pendingError_ = S_OK;
    HRESULT error_ = S_OK;
};
