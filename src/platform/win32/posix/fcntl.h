// mingw-w64's fcntl.h; handles are not inherited, files are binary.
#pragma once
#include_next <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
// Folders do not open as files here: such an open fails.
#ifndef O_DIRECTORY
#define O_DIRECTORY 0x40000000
#endif
