/*
 * Opens a Windows Media editor on a file, keeps the first failure in status_, and closes the
 * editor once, either through finish or in the destructor, which drops unflushed changes.
 */
#include "tags/wm_header_session.h"

WmHeaderSession::WmHeaderSession(const char16_t* path) {
    status_ = WMCreateEditor(&editor_);
    if (succeeded(status_)) {
        status_ = editor_->Open(path);
    }
    if (succeeded(status_)) {
        info_ = editor_->headerInfo();
        if (info_ == nullptr) {
            status_ = E_UNEXPECTED;
        }
    }
}

WmHeaderSession::~WmHeaderSession() {
    finish(false);
}

HRESULT WmHeaderSession::finish(bool flush) {
    if (finished_ || editor_ == nullptr) {
        return S_OK;
    }
    // Set before Flush, so even after a failed flush the destructor does not close again.
    finished_ = true;
    HRESULT result = S_OK;
    if (flush) {
        result = editor_->Flush();
    }
    // Close has nothing to report: the changes are on disk or dropped.
    editor_->Close();
    info_ = nullptr;
    return result;
}
