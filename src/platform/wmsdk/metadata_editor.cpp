/*
 * Keeps the header of an ASF file as an editable model and writes it back around untouched media
 * data. Open reads the header into an AsfHeader, and the HeaderInfo built over that same object
 * makes the edits and raises the changed flag. Flush opens the path again, checks that the Data
 * object still follows the old header, and picks flushInPlace or rewrite by the rendered size. A
 * set header_ marks the editor as open: Open needs it null, Flush and Close need it set.
 */
#include "platform/wmsdk/metadata_editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/replacement_file.h"

namespace {

// The code of a failed write with errno err (0: unknown).
HRESULT writeError(int err) {
    return err == 0 ? NS_E_FILE_WRITE : hresultFromErrno(err, FileAccess::Write);
}

// The code of a FileWrapper's failed write.
HRESULT writeError(const FileWrapper& file) {
    return failed(file.error()) ? file.error() : NS_E_FILE_WRITE;
}

// The code of a failed replacement.
HRESULT writeError(const ReplacementFile& file) {
    return failed(file.error()) ? file.error() : NS_E_FILE_WRITE;
}

// Copies count bytes from offset `from` of source to the position of target.
bool copyRange(int source, uint64_t from, int target, uint64_t count, int* err) {
    // copy_file_range moves `in` forward itself through the pointer, while target advances by its
    // own file position. The pread path goes on from the same `in`, so a switch halfway neither
    // repeats nor drops bytes.
    off_t in = static_cast<off_t>(from);
    bool kernel = true;
    while (count > 0) {
        const size_t chunk = count > (1u << 30) ? (1u << 30) : static_cast<size_t>(count);
        if (kernel) {
            const ssize_t n = ::copy_file_range(source, &in, target, nullptr, chunk, 0);
            if (n > 0) {
                count -= static_cast<uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // These codes are taken to mean that the kernel cannot copy between these two files,
            // so the rest goes through a buffer. The switch holds until the call ends.
            if (n < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                kernel = false;
                continue;
            }
            *err = n == 0 ? EIO : errno;  // the source ended early
            return false;
        }
        std::vector<uint8_t> block(std::min<size_t>(chunk, 1u << 20));
        const ssize_t got = ::pread(source, block.data(), block.size(), in);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            *err = got == 0 ? EIO : errno;
            return false;
        }
        // write may accept only part of a block, so the loop resumes at done; `in` and count move
        // on once the whole block is out.
        size_t done = 0;
        while (done < static_cast<size_t>(got)) {
            const ssize_t put =
                ::write(target, block.data() + done, static_cast<size_t>(got) - done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                *err = put == 0 ? EIO : errno;
                return false;
            }
            done += static_cast<size_t>(put);
        }
        in += got;
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace

HRESULT WMCreateEditor(std::unique_ptr<MetadataEditor>* editor) {
    if (editor == nullptr) {
        return E_INVALIDARG;
    }
    *editor = std::make_unique<MetadataEditor>();
    return S_OK;
}

HRESULT MetadataEditor::Open(const char16_t* path) {
    if (header_ != nullptr) {
        return E_UNEXPECTED;
    }
    if (path == nullptr || path[0] == 0) {
        return E_INVALIDARG;
    }
    DualString name(path);
    FileWrapper file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file.valid()) {
        const HRESULT why = file.error();
        return why == E_FILE_NOT_FOUND || why == E_PATH_NOT_FOUND ? NS_E_FILE_NOT_FOUND
                                                                  : NS_E_FILE_OPEN_FAILED;
    }
    auto header = std::make_unique<AsfHeader>();
    const HRESULT status = AsfHeader::read(file, header.get());
    if (failed(status)) {
        return status;
    }
    // The members are set only after the header was read, so a failed Open leaves the editor
    // closed and Open may be called again.
    path_ = name;
    header_ = std::move(header);
    info_ = std::make_unique<HeaderInfo>(*header_);
    return S_OK;
}

HRESULT MetadataEditor::Close() {
    if (header_ == nullptr) {
        return E_UNEXPECTED;
    }
    // HeaderInfo holds a reference to *header_, so it goes first. A pointer taken from
    // headerInfo() is invalid from here on.
    info_.reset();
    header_.reset();
    path_ = DualString();
    return S_OK;
}

HRESULT MetadataEditor::Flush() {
    if (header_ == nullptr) {
        return E_UNEXPECTED;
    }
    if (!info_->changed()) {
        return S_OK;
    }
    FileWrapper file(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     OPEN_EXISTING);
    if (!file.valid()) {
        return file.error() == E_FILE_NOT_FOUND ? NS_E_FILE_NOT_FOUND : file.error();
    }
    // The file must still be laid out as it was read.
    const uint64_t oldSize = header_->size();
    const uint64_t fileSize = file.size();
    uint8_t data[AsfHeader::kDataObjectHeader];
    // The size comparison comes first because the subtraction is unsigned and would wrap for a
    // file shorter than the header.
    if (fileSize < oldSize || fileSize - oldSize < sizeof data ||
        file.readAt(oldSize, data, sizeof data) != sizeof data ||
        !(AsfGuid::from(data) == asfguid::kData)) {
        return NS_E_INVALID_DATA;
    }
    const uint64_t bare = header_->renderedSize();
    HRESULT status;
    // A Padding object needs at least 24 bytes, its GUID and its size, so a gap of 1 to 23 bytes
    // cannot be filled. With an old header of 5000 bytes, a bare size of 5000 or 4976 is written
    // in place; 4990 leaves 10 bytes and forces a rewrite with a header of 4990 + 4096 = 9086
    // bytes.
    if (bare == oldSize || (bare < oldSize && oldSize - bare >= 24)) {
        status = flushInPlace(file, oldSize - bare, fileSize);
    } else {
        const uint64_t newSize = bare + kRewritePadding;
        if (newSize > AsfHeader::kMaxSize) {
            return E_OUTOFMEMORY;
        }
        status = rewrite(file, kRewritePadding, fileSize - oldSize + newSize);
    }
    // After a failure the changed flag stays up, so a later Flush tries again.
    if (succeeded(status)) {
        info_->clearChanged();
    }
    return status;
}

HRESULT MetadataEditor::flushInPlace(FileWrapper& file, uint64_t paddingSize, uint64_t fileSize) {
    const std::vector<uint8_t> bytes = header_->render(paddingSize, fileSize);
    // The header must fill exactly the old room; any other length would overwrite the Data object
    // or leave stray bytes before it.
    if (bytes.size() != header_->size()) {
        return E_UNEXPECTED;
    }
    file.seek(0, FILE_BEGIN);
    if (!file.writeAll(bytes.data(), bytes.size()) || !file.flushToDisk()) {
        return writeError(file);
    }
    return S_OK;
}

HRESULT MetadataEditor::rewrite(FileWrapper& file, uint64_t paddingSize, uint64_t fileSize) {
    const std::vector<uint8_t> bytes = header_->render(paddingSize, fileSize);
    const uint64_t oldSize = header_->size();
    const uint64_t rest = file.size() - oldSize;
    // fileSize is already rendered into the header, so it has to match what is about to be
    // written.
    if (bytes.size() + rest != fileSize) {
        return E_UNEXPECTED;
    }
    ReplacementFile temp(path_);
    if (!temp.create(ReplacementFile::TemporaryName::Own, GENERIC_READ | GENERIC_WRITE)) {
        return writeError(temp);
    }
    int err = 0;
    if (!temp.file().writeAll(bytes.data(), bytes.size())) {
        return writeError(temp);
    }
    // The header was written first, so the position of temp is just behind it, where the Data
    // object belongs.
    if (!copyRange(file.fd(), oldSize, temp.file().fd(), rest, &err)) {
        return writeError(err);
    }
    // Ownership follows the original where the system allows it; the
    // permission bits always do.
    if (!temp.keepMode() || !temp.commit()) {
        return writeError(temp);
    }
    // The next Flush looks for the Data object at header_->size(), which has now moved.
    header_->setSize(bytes.size());
    return S_OK;
}
