// The source mode of the stages that read WAV and AVI files themselves: the
// first audio stream of the file, its format record, and reads of whole
// blocks from its first block on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/pcm_buffer.h"
#include "platform/avifile/avi_file.h"
#include "util/dual_string.h"
#include "util/hresult.h"

// Reads a stream's format record: at least 18 bytes (the copy at least
// sizeof(WAVEFORMATEX), zero-filled), its cbSize cut to the bytes the file
// holds. *size receives the record's size.
HRESULT readStreamFormat(AviStream& stream, std::vector<uint8_t>* record, size_t* size);

class AviSource {
  public:
    // Opens the file's first audio stream and reads its format. Returns the
    // failing call's status.
    HRESULT open(const DualString& name);
    bool isOpen() const { return stream_ != nullptr; }
    void close();

    const std::vector<uint8_t>& format() const { return format_; }
    size_t formatSize() const { return formatSize_; }
    // Appends up to `bytes` bytes of whole blocks (at least one block) to
    // buffer and moves on; *got receives the bytes read, 0 at the end.
    HRESULT read(PcmBuffer& buffer, uint32_t bytes, uint32_t* got);
    // The read position in milliseconds by the format's byte rate (0 when it
    // has none).
    uint32_t positionMs() const;

  private:
    std::unique_ptr<AviFile> file_;
    std::unique_ptr<AviStream> stream_;
    std::vector<uint8_t> format_;
    size_t formatSize_ = 0;
    int64_t readPosition_ = 0;
};
