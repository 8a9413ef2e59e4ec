/*
 * Tests, removes, renames and edits files by name, with a Win32 and a POSIX version where the
 * system calls differ. A failed removal or rename leaves its cause in errno on both, the Win32
 * error being translated. replaceThroughCopy only reads the original and puts the edited copy in
 * its place as the last step.
 */
#include "util/file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/file_wrapper.h"
#include "util/replacement_file.h"
#if defined(_WIN32)
#include "platform/win32/win32_file.h"
#endif

#if defined(_WIN32)
bool fileExists(const DualString& name) {
    return !name.empty() && win32FileExists(wideFileApi(), name.wide(), name.path());
}

bool removeFile(const DualString& name) {
    uint32_t error = 0;
    if (name.empty() || win32DeleteFile(wideFileApi(), name.wide(), name.path(), &error) ||
        error == 2 || error == 3) {  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
        return true;
    }
    errno = win32Errno(error);
    return false;
}

bool renameReplacing(const DualString& from, const DualString& to) {
    uint32_t error = 0;
    if (win32MoveFile(wideFileApi(), from.wide(), from.path(), to.wide(), to.path(), &error)) {
        return true;
    }
    errno = win32Errno(error);
    return false;
}
#else
bool fileExists(const DualString& name) {
    struct stat st;
    return !name.empty() && ::lstat(name.path(), &st) == 0;
}

bool removeFile(const DualString& name) {
    return name.empty() || ::unlink(name.path()) == 0 || errno == ENOENT;
}

bool renameReplacing(const DualString& from, const DualString& to) {
    return std::rename(from.path(), to.path()) == 0;
}
#endif

bool namesFile(const DualString& name, const FileWrapper& file) {
#if defined(_WIN32)
    // No inode to compare there: the name is taken as it is.
    return file.valid() && fileExists(name);
#else
    // lstat describes a link itself, so a link fails S_ISREG. Equal device and inode numbers then
    // show that it is the same file, also under a second hard link.
    struct stat named;
    struct stat open;
    return ::lstat(name.path(), &named) == 0 && S_ISREG(named.st_mode) &&
           ::fstat(file.fd(), &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
#endif
}

bool isStreamOutput(const DualString& name) {
    // stat follows links, so a link such as /dev/stdout is judged by what it leads to.
    struct stat st;
    return !name.empty() && ::stat(name.path(), &st) == 0 && !S_ISREG(st.st_mode) &&
           !S_ISDIR(st.st_mode);
}

DualString folderOf(const DualString& path) {
    const std::u16string& text = path.text();
#if defined(_WIN32)
    const size_t slash = text.find_last_of(u"/\\:");
#else
    const size_t slash = text.find_last_of(u'/');
#endif
    // "a/b.wav" has its slash at 1 and gives "a/"; "b.wav" has none and gives "./".
    if (slash == std::u16string::npos) {
        return DualString(u"./");
    }
    return DualString(std::u16string_view(text).substr(0, slash + 1));
}

bool replaceThroughCopy(const DualString& path,
                        const std::function<bool(const DualString&)>& edit) {
    ReplacementFile copy(path);
    if (!copy.create(ReplacementFile::TemporaryName::Tilde, GENERIC_WRITE)) {
        return false;
    }
    {
        FileWrapper source(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        if (!source.valid() || !copy.keepMode()) {
            return false;
        }
        // The size is taken once: a source that shrinks during the copy gives fewer bytes, and the
        // edit is given up.
        const uint64_t size = source.size();
        if (copy.file().copyFrom(source, size) != size) {
            return false;
        }
    }
    // Closed before edit works on the copy by name; commit runs only when edit returned true.
    copy.close();
    return edit(copy.name()) && copy.commit();
}
