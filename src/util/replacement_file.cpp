#include "util/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "util/file_ops.h"

ReplacementFile::ReplacementFile(const DualString& target) : target_(target) {}

ReplacementFile::~ReplacementFile() {
    discard();
}

HRESULT ReplacementFile::error() const {
    if (failed(error_) || !file_) {
        return error_;
    }
    return file_->error();
}

bool ReplacementFile::fail(HRESULT code) {
    error_ = code;
    return false;
}

bool ReplacementFile::open(const DualString& name, uint32_t access) {
    // CREATE_NEW is O_CREAT | O_EXCL: a link at the name is not followed.
    file_.emplace(name, access, FILE_SHARE_READ, CREATE_NEW);
    if (!file_->valid()) {
        error_ = file_->error();
        file_.reset();
        return false;
    }
    name_ = name;
    return true;
}

bool ReplacementFile::create(const DualString& name, uint32_t access, bool replaceStale) {
    discard();
    error_ = S_OK;
    // unlink removes a link itself, never what it points to.
    if (replaceStale && !removeFile(name)) {
        return fail(hresultFromErrno(errno));
    }
    return open(name, access);
}

bool ReplacementFile::createFirstFree(const std::function<DualString(int)>& names, int last,
                                      uint32_t access) {
    discard();
    error_ = S_OK;
    for (int index = 0; index <= last; ++index) {
        if (open(names(index), access)) {
            return true;
        }
        if (error_ != E_FILE_EXISTS) {
            return false;
        }
    }
    return fail(E_FILE_EXISTS);
}

bool ReplacementFile::createOwn(uint32_t access) {
    static std::atomic<unsigned> serial{0};
    const std::string pid = std::to_string(::getpid());
    return createFirstFree(
        [&](int) { return target_ + (".sx~" + pid + "-" + std::to_string(serial++)).c_str(); }, 99,
        access);
}

bool ReplacementFile::keepMode() {
    if (!valid()) {
        return fail(hresultFromErrno(EBADF));
    }
    struct stat st;
    if (::stat(target_.path(), &st) != 0) {
        return errno == ENOENT || fail(hresultFromErrno(errno));
    }
    if (::fchown(file_->fd(), st.st_uid, st.st_gid) != 0) {
        // Not ours to give away: the file keeps our ownership.
    }
    if (::fchmod(file_->fd(), st.st_mode & 07777) != 0) {
        return fail(hresultFromErrno(errno));
    }
    return true;
}

void ReplacementFile::close() {
    if (file_) {
        file_->close();
    }
}

bool ReplacementFile::flush() {
    if (name_.empty()) {
        return fail(failed(error_) ? error_ : E_UNEXPECTED);
    }
    if (!valid()) {
#if defined(_WIN32)
        // Windows flushes a file only through a handle that may write it.
        file_.emplace(name_, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
#else
        file_.emplace(name_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
#endif
    }
    if (!file_->valid() || !file_->flushToDisk()) {
        error_ = file_->error();
        discard();
        return false;
    }
    return true;
}

bool ReplacementFile::commit(bool durable) {
    if (name_.empty()) {
        return fail(failed(error_) ? error_ : E_UNEXPECTED);
    }
    if (durable && !flush()) {
        return false;
    }
    close();
    if (!renameReplacing(name_, target_)) {
        error_ = hresultFromErrno(errno);
        discard();
        return false;
    }
    name_ = DualString();
    if (!durable) {
        return true;
    }
    const int dir = ::open(folderOf(target_).path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void ReplacementFile::discard() {
    if (file_) {
        file_->close();
    }
    if (!name_.empty()) {
        removeFile(name_);
        name_ = DualString();
    }
}
