/*
 * Takes the editor through creation, opening and header lookup, stopping at the first failure, and
 * closes it once. A session left without finish() is closed by its destructor, unflushed.
 */
#include "formats/wma/wm_header_session.h"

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

HRESULT WmHeaderSession::finish(bool flush, HRESULT status) {
    if (finished_ || editor_ == nullptr) {
        return status;
    }
    finished_ = true;
    const HRESULT flushed = flush ? editor_->Flush() : S_OK;
    // Close has nothing to report: the changes are on disk or dropped.
    editor_->Close();
    // info() must not be used from here on, as it dereferences this pointer.
    info_ = nullptr;
    return succeeded(status) && failed(flushed) ? flushed : status;
}
