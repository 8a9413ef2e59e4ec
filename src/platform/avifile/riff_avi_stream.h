// A stream of the own reader (RiffAviFile): its format record and the runs of
// its bytes in the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/avifile/avi_stream.h"
#include "util/file_reader.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"

// A run of the stream's bytes in the file.
struct AviExtent {
    uint64_t offset;  // in the file
    uint64_t size;
};

class RiffAviStream : public AviStream {
  public:
    // The stream keeps the file open. sampleSize 0 counts as 1. With
    // partialSample, a short block at the end of the data is a sample of its
    // own (compressed formats); otherwise it is not read.
    RiffAviStream(std::shared_ptr<FileWrapper> file, std::vector<uint8_t> format,
                  const std::vector<AviExtent>& extents, uint32_t sampleSize, bool partialSample);

    HRESULT readFormat(int64_t position, void* format, int32_t* size) const override;
    HRESULT read(int64_t start, int32_t samples, void* buffer, int32_t bufferSize,
                 int32_t* bytesRead, int32_t* samplesRead) override;
    int64_t length() const override { return length_; }
    uint32_t sampleSize() const override { return sampleSize_; }
    uint64_t dataBytes() const override { return total_; }
    const std::vector<uint8_t>& format() const override { return format_; }

  private:
    struct Run {
        uint64_t offset;  // in the file
        uint64_t size;
        uint64_t start;  // in the stream's bytes
    };
    bool copy(uint64_t from, uint8_t* to, uint64_t count);

    std::shared_ptr<FileWrapper> file_;
    // The small reads of a source take the file a megabyte at a time.
    FileReader reader_;
    std::vector<uint8_t> format_;
    std::vector<Run> runs_;
    uint32_t sampleSize_;
    uint64_t total_ = 0;
    int64_t length_ = 0;
    size_t lastRun_ = 0;
};
