// One stream of an AVI or WAVE file: its format record as stored and its data,
// read by sample index. An audio sample is one block of nBlockAlign bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "util/file_reader.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"

// A run of the stream's bytes in the file.
struct AviExtent {
    uint64_t offset;  // in the file
    uint64_t size;
};

class AviStream {
  public:
    // The stream keeps the file open. sampleSize 0 counts as 1. With
    // partialSample, a short block at the end of the data is a sample of its
    // own (compressed formats); otherwise it is not read.
    AviStream(std::shared_ptr<FileWrapper> file, std::vector<uint8_t> format,
              const std::vector<AviExtent>& extents, uint32_t sampleSize, bool partialSample);

    // With a null format, *size receives the record's size. Otherwise up to
    // *size bytes of the record are copied and *size receives the bytes
    // copied. position is not used: the format does not change in a stream.
    HRESULT readFormat(int64_t position, void* format, int32_t* size) const;

    // Reads up to `samples` samples from `start` into buffer (bufferSize
    // bytes), as many whole samples as fit; *bytesRead and *samplesRead
    // receive what was read (either may be null). A start at or past the end
    // reads nothing and succeeds. With a null buffer only the sizes are
    // reported. AVIERR_BUFFERTOOSMALL when not one sample fits,
    // AVIERR_FILEREAD when the file gives less than it held at open.
    HRESULT read(int64_t start, int32_t samples, void* buffer, int32_t bufferSize,
                 int32_t* bytesRead, int32_t* samplesRead);

    // Samples in the stream.
    int64_t length() const { return length_; }
    uint32_t sampleSize() const { return sampleSize_; }
    uint64_t dataBytes() const { return total_; }
    const std::vector<uint8_t>& format() const { return format_; }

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
