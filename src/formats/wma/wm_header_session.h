// One use of the metadata editor by the tag and picture functions: create
// the editor, open the file, take its header information; at the end flush
// when asked and close.
#pragma once

#include <memory>

#include "platform/wmsdk/metadata_editor.h"

class WmHeaderSession {
  public:
    explicit WmHeaderSession(const char16_t* path);
    ~WmHeaderSession();
    WmHeaderSession(const WmHeaderSession&) = delete;
    WmHeaderSession& operator=(const WmHeaderSession&) = delete;

    // The result of creating the editor, opening the file and taking its
    // header information.
    HRESULT status() const { return status_; }
    // Valid only when status() succeeded.
    HeaderInfo& info() { return *info_; }
    // Flushes when flush is true, then closes. Returns status, or the flush's
    // failure when status is a success: a change that never reached the disk
    // is none. Later calls do nothing but return status.
    HRESULT finish(bool flush, HRESULT status = S_OK);

  private:
    std::unique_ptr<MetadataEditor> editor_;
    HeaderInfo* info_ = nullptr;
    HRESULT status_;
    bool finished_ = false;
};
