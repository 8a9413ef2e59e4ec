#include "util/file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/file_wrapper.h"
#include "util/replacement_file.h"

bool fileExists(const DualString& name) {
    struct stat st;
    return !name.empty() && ::lstat(name.path(), &st) == 0;
}

bool isStreamOutput(const DualString& name) {
    struct stat st;
    return !name.empty() && ::stat(name.path(), &st) == 0 && !S_ISREG(st.st_mode) &&
           !S_ISDIR(st.st_mode);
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

bool replaceThroughCopy(const DualString& path,
                        const std::function<bool(const DualString&)>& edit) {
    ReplacementFile copy(path);
    if (!copy.createBeside(u"~", GENERIC_WRITE)) {
        return false;
    }
    {
        FileWrapper source(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        if (!source.valid() || !copy.keepMode()) {
            return false;
        }
        const uint64_t size = source.size();
        if (copy.file().copyFrom(source, size) != size) {
            return false;
        }
    }
    copy.close();
    return edit(copy.name()) && copy.commit();
}
