// An owned file descriptor opened by name, with Win32-style open modes.
#pragma once

#include <cstdint>

#include "util/dual_string.h"
#include "util/hresult.h"

// Access modes.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
// Share modes (advisory here: POSIX files are always shared).
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t FILE_SHARE_DELETE = 4;
// Dispositions.
constexpr uint32_t CREATE_NEW = 1;  // fails when the file exists
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
// Seek origins.
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

// True when the platform has wide-character file functions; file names then
// reach the system in their wide form. On Linux both forms open the UTF-8
// name; on Windows it is GetVersion() below 0x80000000.
extern const bool wideApi;

#if defined(_WIN32)
// The function family wrappers opened from now on use (their own copy):
// wideApi, unless a test chose the ANSI family.
bool wideFileApi();
void useWideFileApi(bool wide);
#endif

class FileWrapper {
  public:
    FileWrapper() = default;
    // Opens name; valid() tells whether the open succeeded.
    FileWrapper(const DualString& name, uint32_t access, uint32_t share, uint32_t disposition);
    ~FileWrapper();
    FileWrapper(const FileWrapper&) = delete;
    FileWrapper& operator=(const FileWrapper&) = delete;

    bool valid() const { return fd_ >= 0; }
    // The error of the last call that failed (an open, a read or write that
    // moved fewer bytes than asked for a reason other than the end of the
    // file, a seek, a flush, a move), as hresultFromErrno gives it; S_OK when
    // none failed since the last successful open.
    HRESULT error() const { return error_; }
    int fd() const { return fd_; }
    const DualString& name() const { return name_; }

    // Bytes read or written; fewer than asked (0 on failure) at the end or on error.
    uint32_t read(void* buffer, uint32_t count);
    uint32_t write(const void* buffer, uint32_t count);
    // True when all count bytes were written.
    bool writeAll(const void* buffer, size_t count);
    // Reads at an absolute offset without moving the position; returns the
    // bytes read and zero-fills the rest of the count bytes (at the end of the
    // file, or on an error that error() then gives).
    [[nodiscard]] uint32_t readAt(uint64_t offset, void* buffer, uint32_t count);
    // Returns the new position.
    uint64_t seek(int64_t offset, uint32_t origin);
    uint64_t tell();
    uint64_t size();
    // Copies up to count bytes from other's position to this one's; returns the
    // bytes written.
    uint64_t copyFrom(FileWrapper& other, uint64_t count);
    // Closes and opens the name again with the given modes; true when the
    // new open failed (error() then says why).
    [[nodiscard]] bool reopen(uint32_t access, uint32_t share, uint32_t disposition);
    // Forces written data to the disk; false on failure.
    bool flushToDisk();
    void close();
    // Closes and deletes the file.
    void deleteFile();
    // Closes, renames to newName (replacing it atomically), and reopens it.
    // False when the rename failed.
    bool moveTo(const DualString& newName);

  private:
    bool open(uint32_t disposition);
    // Keeps errno's code for a call that failed while reading or writing.
    void keepError(FileAccess access);

    int fd_ = -1;
#if defined(_WIN32)
    bool wideApi_ = wideFileApi();
#endif
    uint32_t access_ = 0;
    uint32_t share_ = 0;
    HRESULT error_ = S_OK;
    DualString name_;
};
