/*
 * Wraps a file descriptor behind Win32-style access and disposition values, which open translates
 * to open(2) flags on POSIX. The constructor opens the file, and a failure leaves error_ set and
 * no descriptor. read, write and seek share the descriptor's position, while readAt leaves it
 * alone. Data moves through transferAll, which hides interrupted and partial transfers. deleteFile
 * and moveTo close the descriptor before they touch the name.
 */
#include "util/file_wrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/file_ops.h"

#if defined(_WIN32)
#include <atomic>

#include "platform/win32/win32_file.h"

const bool wideApi = win32HasWideApi();

namespace {
std::atomic<bool> wideFamily{wideApi};
}  // namespace

bool wideFileApi() {
    return wideFamily.load();
}

void useWideFileApi(bool wide) {
    wideFamily.store(wide);
}
#else
const bool wideApi = true;
#endif

namespace {

// Repeats step(done), which moves bytes from offset done on and returns what
// read(2) or write(2) would, until count bytes are moved, it fails or it
// reaches the end; an interrupted call is repeated. Returns the bytes moved;
// *err is the failing call's errno, or 0 when none failed.
template <typename Step>
uint32_t transferAll(uint32_t count, int* err, Step step) {
    // If the first call moves 60 of 100 bytes, step(60) is next and asks for the other 40. A
    // result of 0 ends the loop with *err still 0.
    uint32_t done = 0;
    *err = 0;
    while (done < count) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *err = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

}  // namespace

FileWrapper::FileWrapper(const DualString& name, uint32_t access, uint32_t share,
                         uint32_t disposition)
    : access_(access), share_(share), name_(name) {
    open(disposition);
}

FileWrapper::~FileWrapper() {
    close();
}

bool FileWrapper::open(uint32_t disposition) {
#if defined(_WIN32)
    if (name_.empty()) {
        error_ = E_FILE_NOT_FOUND;
        return false;
    }
    uint32_t win32Error = 0;
    fd_ = win32OpenFile(wideApi_, name_.wide(), name_.path(), access_, share_, disposition,
                        &win32Error);
    error_ = fd_ < 0 ? hresultFromWin32(win32Error) : S_OK;
    return fd_ >= 0;
#else
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
    int flags = O_CLOEXEC;
    const bool reading = (access_ & GENERIC_READ) != 0;
    const bool writing = (access_ & GENERIC_WRITE) != 0;
    flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            break;
    }
    if (name_.empty()) {
        error_ = E_FILE_NOT_FOUND;
        return false;
    }
    do {
        fd_ = ::open(name_.path(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        keepError(writing ? FileAccess::Write : FileAccess::Read);
        return false;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        // The error is stored before close, which may overwrite errno.
        keepError(FileAccess::Read);
        close();
        return false;
    }
    // Directories open read-only on POSIX but are no files.
    if (S_ISDIR(st.st_mode)) {
        error_ = hresultFromErrno(EISDIR);
        close();
        return false;
    }
    error_ = S_OK;
    return true;
#endif
}

void FileWrapper::keepError(FileAccess access) {
    error_ = hresultFromErrno(errno, access);
}

// A short count at the end of the file leaves error_ as it was. Only a failing call sets it, and
// the bytes moved before that call are still counted.
uint32_t FileWrapper::read(void* buffer, uint32_t count) {
    if (!valid()) {
        error_ = hresultFromErrno(EBADF);
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    int err;
    const uint32_t got = transferAll(
        count, &err, [&](uint32_t done) { return ::read(fd_, out + done, count - done); });
    if (err != 0) {
        error_ = hresultFromErrno(err, FileAccess::Read);
    }
    return got;
}

// pread takes its own offset, so the position used by read and write stays put. What could not be
// read is zeroed: 40 bytes out of 100 are followed by 60 zeros, and a file that is not open gives
// zeros throughout.
uint32_t FileWrapper::readAt(uint64_t offset, void* buffer, uint32_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t got = 0;
    if (valid()) {  // else error() keeps why the open failed
        int err;
        got = transferAll(count, &err, [&](uint32_t done) {
            return ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        });
        if (err != 0) {
            error_ = hresultFromErrno(err, FileAccess::Read);
        }
    }
    std::memset(out + got, 0, count - got);
    return got;
}

uint32_t FileWrapper::write(const void* buffer, uint32_t count) {
    if (!valid()) {
        error_ = hresultFromErrno(EBADF);
        return 0;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    int err;
    const uint32_t put = transferAll(
        count, &err, [&](uint32_t done) { return ::write(fd_, in + done, count - done); });
    if (put < count) {
        // A write that moves nothing without an error is a fault of the device.
        error_ = hresultFromErrno(err != 0 ? err : EIO, FileAccess::Write);
    }
    return put;
}

bool FileWrapper::writeAll(const void* buffer, size_t count) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        // write counts in 32 bits, so larger data goes in pieces of at most 1 GiB: 2.5 GiB goes as
        // 1, 1 and 0.5. Pieces written before a failure stay in the file.
        const uint32_t chunk = count > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(count);
        if (write(in, chunk) != chunk) {
            return false;
        }
        in += chunk;
        count -= chunk;
    }
    return true;
}

uint64_t FileWrapper::seek(int64_t offset, uint32_t origin) {
    if (!valid()) {
        return 0;
    }
    const int whence = origin == FILE_END ? SEEK_END : origin == FILE_CURRENT ? SEEK_CUR : SEEK_SET;
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (at < 0) {
        keepError(FileAccess::Read);
        // A failed lseek does not move the position, so the caller is told where the file still
        // stands.
        return tell();
    }
    return static_cast<uint64_t>(at);
}

uint64_t FileWrapper::tell() {
    if (!valid()) {
        return 0;
    }
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

uint64_t FileWrapper::size() {
    struct stat st;
    if (!valid() || fstat(fd_, &st) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(st.st_size);
}

// Copies from the current position of other to the current position of this file and moves both. A
// count of 2.5 MiB goes as blocks of 1, 1 and 0.5 MiB.
uint64_t FileWrapper::copyFrom(FileWrapper& other, uint64_t count) {
    constexpr uint32_t kChunk = 1u << 20;
    std::vector<unsigned char> block(static_cast<size_t>(count < kChunk ? count : kChunk));
    uint64_t written = 0;
    while (written < count) {
        const uint64_t left = count - written;
        const uint32_t want = left < kChunk ? static_cast<uint32_t>(left) : kChunk;
        const uint32_t got = other.read(block.data(), want);
        const uint32_t put = write(block.data(), got);
        written += put;
        // The bytes of a short read have been written by now and are part of the result, so a
        // caller detects an early end by comparing it with count.
        if (got < want || put < got) {
            break;
        }
    }
    return written;
}

bool FileWrapper::reopen(uint32_t access, uint32_t share, uint32_t disposition) {
    close();
    access_ = access;
    share_ = share;
    return !open(disposition);
}

bool FileWrapper::flushToDisk() {
    if (!valid()) {
        error_ = hresultFromErrno(EBADF);
        return false;
    }
    if (::fsync(fd_) != 0) {
        keepError(FileAccess::Write);
        return false;
    }
    return true;
}

void FileWrapper::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Marks the file as closed, so that a further close, such as the destructor's, does
        // nothing.
        fd_ = -1;
    }
}

// The name is removed even when the file was not open; a failed removal is not reported.
void FileWrapper::deleteFile() {
    close();
    if (!name_.empty()) {
#if defined(_WIN32)
        uint32_t win32Error = 0;
        win32DeleteFile(wideApi_, name_.wide(), name_.path(), &win32Error);
#else
        ::unlink(name_.path());
#endif
    }
}

bool FileWrapper::moveTo(const DualString& newName) {
    close();
    const bool moved = renameReplacing(name_, newName);
    // Taken right after the rename, before open can change errno.
    const HRESULT renameError = moved ? S_OK : hresultFromErrno(errno);
    if (moved) {
        name_ = newName;
    }
    // Reopens the file under whichever name it now has, with the access it had. OPEN_EXISTING
    // keeps the contents, even when the file was first opened with CREATE_ALWAYS. The position
    // starts again at 0.
    open(OPEN_EXISTING);
    if (!moved) {
        // open has just set error_, so the rename's error is put back for the caller.
        error_ = renameError;
    }
    return moved;
}
