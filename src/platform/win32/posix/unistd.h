// mingw-w64's unistd.h and the POSIX file calls it lacks (platform/win32/posix.cpp).
#pragma once
#include_next <unistd.h>

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif
// At an offset, without moving the file position (as POSIX, unlike ReadFile
// with an offset on a synchronous handle).
ssize_t pread(int fd, void* buffer, size_t count, off64_t offset);
ssize_t pwrite(int fd, const void* buffer, size_t count, off64_t offset);
// Not here: fails with ENOSYS, so callers copy through a buffer.
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count,
                        unsigned flags);
// No symbolic links: fails with EINVAL.
ssize_t readlink(const char* path, char* buffer, size_t size);
// FlushFileBuffers.
int fsync(int fd);
// Windows files have no owner to hand over: succeeds without a change.
int fchown(int fd, unsigned owner, unsigned group);
#ifdef __cplusplus
}
#endif
