#include "util/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool fileExists(const DualString& name) {
    struct stat st;
    return !name.empty() && ::lstat(name.path(), &st) == 0;
}

bool removeFile(const DualString& name) {
    return name.empty() || ::unlink(name.path()) == 0 || errno == ENOENT;
}

bool copyMode(const DualString& from, FileWrapper& to) {
    struct stat st;
    if (::stat(from.path(), &st) != 0) {
        return false;
    }
    return ::fchmod(to.fd(), st.st_mode & 07777) == 0;
}

DualString folderOf(const DualString& path) {
    const std::u16string& text = path.text();
    const size_t slash = text.find_last_of(u'/');
    if (slash == std::u16string::npos) {
        return DualString(u"./");
    }
    return DualString(std::u16string_view(text).substr(0, slash + 1));
}

bool commitReplace(FileWrapper& temp, const DualString& target, HRESULT* error) {
    if (!temp.flushToDisk()) {
        if (error != nullptr) {
            *error = temp.error();
        }
        return false;
    }
    const DualString tempName = temp.name();
    temp.close();
    if (std::rename(tempName.path(), target.path()) != 0) {
        if (error != nullptr) {
            *error = hresultFromErrno(errno);
        }
        return false;
    }
    const int dir = ::open(folderOf(target).path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool moveOver(FileWrapper& temp, const DualString& target, HRESULT* error) {
    const DualString tempName = temp.name();
    temp.close();
    if (std::rename(tempName.path(), target.path()) != 0) {
        if (error != nullptr) {
            *error = hresultFromErrno(errno);
        }
        return false;
    }
    return true;
}

bool replaceThroughCopy(const DualString& path,
                        const std::function<bool(const DualString&)>& edit) {
    const DualString temporary = path + u"~";
    // A stale copy goes first, so that the new one is never written through a
    // link left under its name.
    if (!removeFile(temporary)) {
        return false;
    }
    bool ok = false;
    {
        FileWrapper source(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        FileWrapper copy(temporary, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
        if (source.valid() && copy.valid()) {
            const uint64_t size = source.size();
            ok = copyMode(path, copy) && copy.copyFrom(source, size) == size;
        }
    }
    if (ok) {
        ok = edit(temporary);
    }
    if (ok) {
        FileWrapper edited(temporary, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ok = edited.valid() && commitReplace(edited, path);
    }
    if (!ok) {
        removeFile(temporary);
    }
    return ok;
}
