// Reads of an open file through a buffer of its own, so that a caller that
// takes the file in small blocks (a source stage, a decoder library's read
// callback) does not pay a system call for each of them. The reader keeps
// its own position and reads with readAt: the file's position is neither
// used nor moved, so others may read the same file meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "util/file_wrapper.h"
#include "util/hresult.h"

class FileReader {
  public:
    static constexpr uint32_t kDefaultSize = 64 * 1024;

    // Reads `file` from `offset` on; the file must outlive the reader.
    FileReader(FileWrapper& file, uint64_t offset, uint32_t bufferSize = kDefaultSize);

    // Like FileWrapper::read: fewer bytes than asked only at the end of the
    // file or on an error. A block at least as large as the buffer goes
    // straight to the caller.
    uint32_t read(void* buffer, uint32_t count);
    // read() at `offset`.
    uint32_t readAt(uint64_t offset, void* buffer, uint32_t count);
    // Moves the next read as lseek does (SEEK_SET, SEEK_CUR or SEEK_END, the
    // end being the file's size now); the bytes held stay for a read within
    // them. Returns the new position, or -1 for another whence or a position
    // before the start.
    int64_t seek(int64_t offset, int whence);
    // The position of the next byte read() gives.
    uint64_t tell() const { return position_; }
    // The error of the file's read that stopped the data, once read() got
    // to it; S_OK before.
    HRESULT error() const { return error_; }

  private:
    // Reads into the buffer from position_; false at the end or on an error.
    bool refill();

    FileWrapper& file_;
    uint32_t bufferSize_;
    std::vector<uint8_t> buffer_;  // allocated by the first read that needs it
    uint64_t bufferStart_ = 0;     // the file offset of buffer_[0]
    uint32_t held_ = 0;            // bytes of buffer_ read from the file
    uint64_t position_;
    // Where a read came back short: the end of the file, or an error.
    uint64_t end_ = UINT64_MAX;
    HRESULT endError_ = S_OK;
    HRESULT error_ = S_OK;
};
