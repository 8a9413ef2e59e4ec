// One stream of an AVI or WAVE file: its format record as stored and its data,
// read by sample index. An audio sample is one block of nBlockAlign bytes.
// The own reader's streams are RiffAviStream; the Windows build reads most
// files through the system's (SystemAviStream).
#pragma once

#include <cstdint>
#include <vector>

#include "util/hresult.h"

class AviStream {
  public:
    virtual ~AviStream() = default;

    // With a null format, *size receives the record's size. Otherwise up to
    // *size bytes of the record are copied and *size receives the bytes
    // copied. position is not used: the format does not change in a stream.
    virtual HRESULT readFormat(int64_t position, void* format, int32_t* size) const = 0;

    // Reads up to `samples` samples from `start` into buffer (bufferSize
    // bytes), as many whole samples as fit; *bytesRead and *samplesRead
    // receive what was read (either may be null). A start at or past the end
    // reads nothing and succeeds. With a null buffer only the sizes are
    // reported. AVIERR_BUFFERTOOSMALL when not one sample fits,
    // AVIERR_FILEREAD when the file gives less than it held at open.
    virtual HRESULT read(int64_t start, int32_t samples, void* buffer, int32_t bufferSize,
                         int32_t* bytesRead, int32_t* samplesRead) = 0;

    // Samples in the stream.
    virtual int64_t length() const = 0;
    virtual uint32_t sampleSize() const = 0;
    virtual uint64_t dataBytes() const = 0;
    virtual const std::vector<uint8_t>& format() const = 0;
};
