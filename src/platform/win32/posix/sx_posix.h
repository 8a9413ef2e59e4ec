// POSIX calls of the C library that mingw-w64 lacks, declared for every
// source of the Windows build (platform/win32/posix.cpp). The C++ headers
// reach mingw-w64's stdlib.h directly, so these are given to each source.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// _wfullpath; '/' between folders. Names in the ANSI code page.
char* realpath(const char* path, char* resolved);
// _putenv_s.
int setenv(const char* name, const char* value, int overwrite);
#ifdef __cplusplus
}
#endif
