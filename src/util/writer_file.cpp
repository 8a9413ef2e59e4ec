/*
 * Gives a writer one pointer, file_, to write through, whether the file was lent or opened here.
 * own_ is set only for a file opened here, so reset and discard neither close nor delete a lent
 * one.
 */
#include "util/writer_file.h"

#include "util/file_ops.h"

HRESULT WriterFile::open(FileWrapper* given, const DualString& name) {
    reset();
    if (given != nullptr) {
        file_ = given;
        return S_OK;
    }
    created_ = !isStreamOutput(name);
    own_ = !created_
               ? std::make_unique<FileWrapper>(name, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING)
               : std::make_unique<FileWrapper>(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                               CREATE_ALWAYS);
    if (!own_->valid()) {
        const HRESULT why = own_->error();
        own_.reset();
        return why;
    }
    file_ = own_.get();
    return S_OK;
}

void WriterFile::reset() {
    own_.reset();
    file_ = nullptr;
}

void WriterFile::discard() {
    if (own_ != nullptr && created_) {
        // The name is copied first, because own_ is gone by the time removeFile needs it.
        const DualString name = own_->name();
        own_.reset();
        removeFile(name);
    }
    reset();
}
