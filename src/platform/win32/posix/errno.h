// mingw-w64's errno.h, with the codes of a full quota.
#pragma once
#include_next <errno.h>

#ifndef EDQUOT
#define EDQUOT ENOSPC
#endif
