// mingw-w64's sys/stat.h; Windows has no symbolic links the C library sees.
#pragma once
#include_next <sys/stat.h>

#define lstat stat
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif

#ifdef __cplusplus
extern "C" {
#endif
// The write permission bit, as chmod takes it.
int fchmod(int fd, unsigned mode);
#ifdef __cplusplus
}
#endif
