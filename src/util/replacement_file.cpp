#include "util/replacement_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/file_ops.h"

namespace {

// The file a name leads to through symbolic links (also one that does not
// exist yet); the name itself when it is no link.
DualString linkTarget(const DualString& path) {
    std::string name = path.path();
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            break;
        }
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = ::readlink(name.c_str(), link.data(), PATH_MAX);
        if (length <= 0) {
            break;
        }
        const std::string to(link.data(), static_cast<size_t>(length));
        const size_t slash = name.find_last_of('/');
        name = to[0] == '/' || slash == std::string::npos ? to : name.substr(0, slash + 1) + to;
    }
    return name == path.path() ? path : DualString(name.c_str());
}

// $TMPDIR, else /tmp, with a '/' at the end.
DualString userTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] != 0 ? folder : "/tmp";
    if (path.back() != '/') {
        path += '/';
    }
    return DualString(path.c_str());
}

// True when the folder's entry of path is on the disk; a file system that
// cannot flush a folder (EINVAL) counts as done. *err is errno otherwise.
bool flushFolderOf(const DualString& path, int* err) {
#if defined(_WIN32)
    // A folder opens as no file here; the system's journal keeps the names a
    // flushed file was given.
    (void)path;
    (void)err;
    return true;
#endif
    const int dir = ::open(folderOf(path).path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        *err = errno;
        return false;
    }
    const bool flushed = ::fsync(dir) == 0 || errno == EINVAL;
    *err = errno;
    ::close(dir);
    return flushed;
}

HRESULT failureOf(const FileWrapper& file, HRESULT otherwise) {
    return failed(file.error()) ? file.error() : otherwise;
}

// Makes `to` hold the bytes of `from`, writing only the blocks that differ,
// and flushes it. False, with *error set, when a call failed.
bool writeDifferences(FileWrapper& from, FileWrapper& to, HRESULT* error) {
    constexpr uint32_t kBlock = 1u << 16;
    const uint64_t size = from.size();
    std::vector<uint8_t> want(kBlock);
    std::vector<uint8_t> have(kBlock);
    for (uint64_t at = 0; at < size; at += kBlock) {
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(kBlock, size - at));
        if (from.readAt(at, want.data(), count) != count) {
            *error = failureOf(from, E_READ_FAULT);
            return false;
        }
        if (to.readAt(at, have.data(), count) == count &&
            std::memcmp(want.data(), have.data(), count) == 0) {
            continue;
        }
        if (to.seek(static_cast<int64_t>(at), FILE_BEGIN) != at ||
            !to.writeAll(want.data(), count)) {
            *error = failureOf(to, E_WRITE_FAULT);
            return false;
        }
    }
    if (to.size() != size && ::ftruncate(to.fd(), static_cast<off_t>(size)) != 0) {
        *error = hresultFromErrno(errno, FileAccess::Write);
        return false;
    }
    if (!to.flushToDisk()) {
        *error = failureOf(to, E_WRITE_FAULT);
        return false;
    }
    return true;
}

std::atomic<unsigned> serial{0};

// base + tag + "PID-N".
DualString ownName(const DualString& base, const char* tag) {
    return base + (tag + std::to_string(::getpid()) + "-" + std::to_string(serial++)).c_str();
}

// "__temp__.wav", then "__temp__.N.wav"; beyond this many taken names the
// folder is treated as unusable.
constexpr int kConversionNames = 10000;

DualString numberedConversionName(const DualString& folder, int index) {
    if (index == 0) {
        return folder + u"__temp__.wav";
    }
    return folder + DualString(toUtf16("__temp__." + std::to_string(index) + ".wav"));
}

constexpr char kOwnTag[] = ".sx~";
constexpr char kOriginalTag[] = ".original.sx~";
constexpr int kOwnNames = 100;

}  // namespace

ReplacementFile::ReplacementFile(const DualString& target) : target_(linkTarget(target)) {}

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
    file_.emplace(name, access, share_, CREATE_NEW);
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
        // A taken name moves on to the next index; another failure, such as a full disk, ends the
        // search.
        if (error_ != E_FILE_EXISTS) {
            return false;
        }
    }
    return fail(E_FILE_EXISTS);
}

bool ReplacementFile::openInTemporaryFolder(const char* tag, uint32_t access) {
    // Only for a folder the caller may not write and a file the caller may
    // write in place: commit then does.
    if (error_ != E_ACCESSDENIED || ::access(folderOf(target_).path(), W_OK) == 0 ||
        ::access(target_.path(), W_OK) != 0) {
        return false;
    }
    const std::u16string& path = target_.text();
    const DualString base =
        userTemporaryFolder() + DualString(std::u16string_view(path).substr(path.rfind(u'/') + 1));
    if (!createFirstFree([&](int) { return ownName(base, tag); }, kOwnNames - 1, access)) {
        return false;
    }
    elsewhere_ = true;
    return true;
}

bool ReplacementFile::openOwn(const char* tag, uint32_t access) {
    elsewhere_ = false;
    return createFirstFree([&](int) { return ownName(target_, tag); }, kOwnNames - 1, access) ||
           openInTemporaryFolder(tag, access);
}

DualString ReplacementFile::conversionName(const DualString& target) {
    return numberedConversionName(folderOf(target), 0);
}

bool ReplacementFile::create(TemporaryName naming, uint32_t access) {
    elsewhere_ = false;
    switch (naming) {
        case TemporaryName::Conversion: {
            // The MP3 encoder library writes its header frame by name while
            // the file is open here.
            share_ = FILE_SHARE_READ | FILE_SHARE_WRITE;
            const DualString folder = folderOf(target_);
            return createFirstFree([&](int index) { return numberedConversionName(folder, index); },
                                   kConversionNames - 1, access);
        }
        case TemporaryName::Tilde:
            return create(target_ + u"~", access, true) || openInTemporaryFolder(kOwnTag, access);
        case TemporaryName::Own:
            return openOwn(kOwnTag, access);
    }
    return fail(E_INVALIDARG);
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
    // Set after the owner, because fchown can clear the set-user-ID and set-group-ID bits.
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
    struct stat st;
    if (::stat(target_.path(), &st) == 0 && S_ISREG(st.st_mode) &&
        ((st.st_nlink > 1 && !renameOverLinks_) || elsewhere_)) {
        return commitInPlace();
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
    int err = 0;
    if (durable && !flushFolderOf(target_, &err)) {
        return fail(hresultFromErrno(err, FileAccess::Write));
    }
    return true;
}

// The in-place path keeps the no-loss rule through the copy of the original:
// until the target is on the disk with its new bytes, a whole copy of its old
// bytes is on the disk too (beside it where the folder can be written).
bool ReplacementFile::commitInPlace() {
    if (!flush()) {
        return false;
    }
    close();
    FileWrapper source(name_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    FileWrapper target(target_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    if (!source.valid() || !target.valid()) {
        error_ = source.valid() ? target.error() : source.error();
        discard();
        return false;
    }
    ReplacementFile original(target_);
    if (!original.openOwn(kOriginalTag, GENERIC_WRITE | GENERIC_READ)) {
        error_ = original.error();
        discard();
        return false;
    }
    const uint64_t size = target.size();
    int err = 0;
    if (original.file().copyFrom(target, size) != size || !original.flush() ||
        !flushFolderOf(original.name(), &err)) {
        error_ = failed(original.error()) ? original.error()
                 : err != 0               ? hresultFromErrno(err, FileAccess::Write)
                                          : failureOf(target, E_READ_FAULT);
        discard();
        return false;
    }
    HRESULT why = S_OK;
    if (!writeDifferences(source, target, &why)) {
        HRESULT ignored = S_OK;
        if (!writeDifferences(original.file(), target, &ignored)) {
            original.keep();
        }
        error_ = why;
        discard();
        return false;
    }
    discard();
    return true;
}

void ReplacementFile::keep() {
    if (file_) {
        file_->close();
    }
    name_ = DualString();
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
