/*
 * Translates between errno values and HRESULT codes with one table that both directions search
 * from the top. EIO stays outside the table, since its code depends on whether the failing call
 * was reading or writing. Nothing is stored between calls.
 */
#include "util/hresult.h"

#include <cerrno>

namespace {

struct ErrnoCode {
    int err;
    HRESULT code;
};

// One row per errno the library tells apart; EIO is handled by its direction.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, E_FILE_NOT_FOUND},      {ENOTDIR, E_PATH_NOT_FOUND},
    {EMFILE, E_TOO_MANY_OPEN_FILES}, {ENFILE, E_TOO_MANY_OPEN_FILES},
    {EACCES, E_ACCESSDENIED},        {EPERM, E_ACCESSDENIED},
    {EISDIR, E_ACCESSDENIED},        {ENOMEM, E_OUTOFMEMORY},
    {EROFS, E_WRITE_PROTECT},        {EEXIST, E_FILE_EXISTS},
    {ENOSPC, E_DISK_FULL},           {EFBIG, E_DISK_FULL},
    {EDQUOT, E_DISK_FULL},           {ENAMETOOLONG, E_FILENAME_TOO_LONG},
    {EINVAL, E_INVALIDARG},
};

}  // namespace

HRESULT hresultFromErrno(int err, FileAccess access) {
    if (err == EIO) {
        return access == FileAccess::Read ? E_READ_FAULT : E_WRITE_FAULT;
    }
    for (const ErrnoCode& row : kErrnoCodes) {
        if (row.err == err) {
            return row.code;
        }
    }
    return E_FAIL;
}

int errnoFromHresult(HRESULT code) {
    if (code == E_READ_FAULT || code == E_WRITE_FAULT) {
        return EIO;
    }
    // Several errnos share a code, so the first matching row decides: E_ACCESSDENIED gives EACCES,
    // not EPERM or EISDIR, and E_DISK_FULL gives ENOSPC. Reordering the rows changes these
    // answers.
    for (const ErrnoCode& row : kErrnoCodes) {
        if (row.code == code) {
            return row.err;
        }
    }
    return 0;
}
