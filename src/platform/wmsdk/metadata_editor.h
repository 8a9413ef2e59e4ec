// The metadata editor of an ASF file: opens a file, hands out its header
// information, and writes the changed header back.
//
// Flush rewrites the header in place when the new header fits the room of
// the old one (a Padding object takes up the rest); otherwise it writes the
// file anew into a temporary file beside it, flushed to the disk and renamed
// over the original with the original's permission bits, and leaves a
// Padding object of kRewritePadding bytes for later edits. Either way the
// Data object and everything after it stay byte for byte, and the File
// Properties file size is the file's real size. A failure leaves the file as
// it was.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/wmsdk/asf_header.h"
#include "platform/wmsdk/header_info.h"
#include "util/dual_string.h"
#include "util/hresult.h"

class MetadataEditor {
  public:
    static constexpr uint64_t kRewritePadding = 4096;

    MetadataEditor() = default;
    MetadataEditor(const MetadataEditor&) = delete;
    MetadataEditor& operator=(const MetadataEditor&) = delete;

    // Reads the header of the file. NS_E_FILE_NOT_FOUND, NS_E_FILE_OPEN_FAILED,
    // NS_E_FILE_READ or NS_E_INVALID_DATA on failure; E_UNEXPECTED when a file
    // is already open.
    HRESULT Open(const char16_t* path);
    // The header information of the open file (owned by the editor), or null
    // when no file is open.
    HeaderInfo* headerInfo() { return info_.get(); }
    // The header model of the open file, or null.
    const AsfHeader* header() const { return header_.get(); }
    // Writes the changes; S_OK at once when there are none. A file that
    // cannot be opened or written gives the failing call's code (as
    // hresultFromErrno gives it; NS_E_FILE_NOT_FOUND for a file that is
    // gone, NS_E_FILE_WRITE when the cause is unknown), NS_E_INVALID_DATA a
    // file that no longer has the header that was read.
    HRESULT Flush();
    // Forgets the file; changes not flushed are dropped.
    HRESULT Close();

  private:
    HRESULT flushInPlace(FileWrapper& file, uint64_t paddingSize, uint64_t fileSize);
    HRESULT rewrite(FileWrapper& file, uint64_t paddingSize, uint64_t fileSize);

    DualString path_;
    std::unique_ptr<AsfHeader> header_;
    std::unique_ptr<HeaderInfo> info_;
};

// Creates an editor (the SDK's factory call).
HRESULT WMCreateEditor(std::unique_ptr<MetadataEditor>* editor);
