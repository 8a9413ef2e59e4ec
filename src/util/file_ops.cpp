#include "util/file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool fileExists(const DualString& name) {
    struct stat st;
    return !name.empty() && ::lstat(name.path(), &st) == 0;
}

bool removeFile(const DualString& name) {
    return name.empty() || ::unlink(name.path()) == 0 || errno == ENOENT;
}

DualString folderOf(const DualString& path) {
    const std::u16string& text = path.text();
    const size_t slash = text.find_last_of(u'/');
    if (slash == std::u16string::npos) {
        return DualString(u"./");
    }
    return DualString(std::u16string_view(text).substr(0, slash + 1));
}
