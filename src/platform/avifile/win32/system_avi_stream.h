// A stream of a file read through the system's AVIFile. Sample indexes count
// from the stream's first sample, whatever start the stream declares; a read
// at or past the end reads nothing and succeeds, as the own reader's does
// (the system's AVI handler answers AVIERR_NODATA there).
#pragma once

#include <memory>
#include <vector>

#include "platform/avifile/avi_stream.h"

class SystemAviStream : public AviStream {
  public:
    // Takes the system's stream and keeps file (the system's file) alive.
    // Reads the stream's format; AVIERR_BADFORMAT for an audio record
    // under 14 bytes.
    static HRESULT make(std::shared_ptr<void> file, void* stream, bool audio,
                        std::unique_ptr<AviStream>* made);
    ~SystemAviStream() override;
    SystemAviStream(const SystemAviStream&) = delete;
    SystemAviStream& operator=(const SystemAviStream&) = delete;

    HRESULT readFormat(int64_t position, void* format, int32_t* size) const override;
    HRESULT read(int64_t start, int32_t samples, void* buffer, int32_t bufferSize,
                 int32_t* bytesRead, int32_t* samplesRead) override;
    int64_t length() const override { return length_; }
    uint32_t sampleSize() const override { return sampleSize_; }
    uint64_t dataBytes() const override { return static_cast<uint64_t>(length_) * sampleSize_; }
    const std::vector<uint8_t>& format() const override { return format_; }

  private:
    SystemAviStream(std::shared_ptr<void> file, void* stream)
        : file_(std::move(file)), stream_(stream) {}

    std::shared_ptr<void> file_;
    void* stream_;
    std::vector<uint8_t> format_;
    int32_t first_ = 0;
    int64_t length_ = 0;
    uint32_t sampleSize_ = 1;
};
