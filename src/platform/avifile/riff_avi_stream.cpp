/*
 * Presents byte runs scattered through a file as one continuous stream of samples. The constructor
 * lays the extents end to end and gives each its start in stream bytes; read turns a range of
 * samples into a range of bytes, and copy maps that back to file offsets. After construction only
 * the run cursor and the reader change, and the cursor has no lock, so reads of one stream must
 * not overlap.
 */
#include "platform/avifile/riff_avi_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads of a source are a block of some kilobytes at a time; the file is read
// a megabyte at a time instead.
constexpr uint32_t kReadAhead = 1u << 20;

}  // namespace

// reader_ is built from *file_, so file_ must stay declared before reader_ in the class.
RiffAviStream::RiffAviStream(std::shared_ptr<FileWrapper> file, std::vector<uint8_t> format,
                             const std::vector<AviExtent>& extents, uint32_t sampleSize,
                             bool partialSample)
    : file_(std::move(file)),
      reader_(*file_, 0, kReadAhead),
      format_(std::move(format)),
      sampleSize_(sampleSize == 0 ? 1 : sampleSize) {
    runs_.reserve(extents.size());
    for (const AviExtent& e : extents) {
        // Empty extents are dropped, so every run holds at least one byte and the loop in copy
        // always moves on.
        if (e.size > 0) {
            runs_.push_back({e.offset, e.size, total_});
            total_ += e.size;
        }
    }
    // With 10 bytes and a sample size of 4 the length is 2, or 3 with partialSample.
    length_ = static_cast<int64_t>(total_ / sampleSize_);
    if (partialSample && total_ % sampleSize_ != 0) {
        ++length_;
    }
}

HRESULT RiffAviStream::readFormat(int64_t, void* format, int32_t* size) const {
    if (size == nullptr) {
        return AVIERR_BADPARAM;
    }
    const auto stored = static_cast<int32_t>(format_.size());
    // A null format only asks for the size of the record.
    if (format == nullptr) {
        *size = stored;
        return S_OK;
    }
    if (*size < 0) {
        return AVIERR_BADPARAM;
    }
    const int32_t n = std::min(*size, stored);
    if (n > 0) {
        std::memcpy(format, format_.data(), static_cast<size_t>(n));
    }
    *size = n;
    return S_OK;
}

HRESULT RiffAviStream::read(int64_t start, int32_t samples, void* buffer, int32_t bufferSize,
                            int32_t* bytesRead, int32_t* samplesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (samplesRead != nullptr) {
        *samplesRead = 0;
    }
    if (start < 0 || samples < 0 || bufferSize < 0) {
        return AVIERR_BADPARAM;
    }
    if (start >= length_ || samples == 0) {
        return S_OK;
    }
    int64_t count = std::min<int64_t>(samples, length_ - start);
    const uint64_t first = static_cast<uint64_t>(start) * sampleSize_;
    // The end is clipped to total_, which matters for a short last sample: of 10 bytes in samples
    // of 4, sample 2 starts at byte 8 and gives 2 bytes, not 4.
    auto bytesFor = [&](int64_t n) {
        return std::min<uint64_t>(first + static_cast<uint64_t>(n) * sampleSize_, total_) - first;
    };
    uint64_t bytes = bytesFor(count);
    // A buffer too small for the request gets whole samples only: 10 bytes of room take two
    // samples of 4. A null buffer skips the limit and the copy, and just reports the counts.
    if (buffer != nullptr && bytes > static_cast<uint64_t>(bufferSize)) {
        count = bufferSize / static_cast<int64_t>(sampleSize_);
        if (count == 0) {
            return AVIERR_BUFFERTOOSMALL;
        }
        bytes = bytesFor(count);
    }
    if (buffer != nullptr && !copy(first, static_cast<uint8_t*>(buffer), bytes)) {
        return AVIERR_FILEREAD;
    }
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX));
    }
    if (samplesRead != nullptr) {
        *samplesRead = static_cast<int32_t>(count);
    }
    return S_OK;
}

bool RiffAviStream::copy(uint64_t from, uint8_t* to, uint64_t count) {
    // Reads go forward, so the run of the last read is the place to look first.
    if (lastRun_ >= runs_.size() || runs_[lastRun_].start > from) {
        lastRun_ = 0;
    }
    // Runs follow each other without gaps in stream bytes, so the first one that ends after from
    // is the one that contains it.
    while (lastRun_ < runs_.size() && runs_[lastRun_].start + runs_[lastRun_].size <= from) {
        ++lastRun_;
    }
    while (count > 0 && lastRun_ < runs_.size()) {
        const Run& run = runs_[lastRun_];
        const uint64_t within = from - run.start;
        const uint64_t n = std::min(count, run.size - within);
        // The cap keeps the length within 32 bits; a longer run takes several passes.
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(n, 1u << 30));
        if (reader_.readAt(run.offset + within, to, chunk) != chunk) {
            return false;
        }
        to += chunk;
        from += chunk;
        count -= chunk;
        // The cursor leaves a run only once its last byte is read, so the next read can resume
        // inside it.
        if (chunk == run.size - within) {
            ++lastRun_;
        }
    }
    return count == 0;
}
