/*
 * Wraps a system stream so that its samples count from zero. make reads the format, start, length
 * and sample size once, and later calls work from these stored values; read adds the stored start
 * to reach the system's own positions.
 */
#include "platform/avifile/win32/system_avi_stream.h"

#include <algorithm>
#include <climits>

#include "platform/avifile/win32/avifil32.h"
#include "util/wave_header.h"

HRESULT SystemAviStream::make(std::shared_ptr<void> file, void* stream, bool audio,
                              std::unique_ptr<AviStream>* made) {
    // s owns the stream from here on, so the early returns below release it.
    std::unique_ptr<SystemAviStream> s(new SystemAviStream(std::move(file), stream));
    int32_t size = 0;
    // The first call, without a buffer, learns the size; the second fills the record, which is
    // then cut to the size reported.
    HRESULT r = avifil32::readFormat(stream, avifil32::start(stream), nullptr, &size);
    if (succeeded(r) && size > 0) {
        s->format_.assign(static_cast<size_t>(size), 0);
        r = avifil32::readFormat(stream, avifil32::start(stream), s->format_.data(), &size);
        s->format_.resize(static_cast<size_t>(std::max(size, 0)));
    }
    if (failed(r)) {
        return r;
    }
    if (audio && s->format_.size() < 14) {
        return AVIERR_BADFORMAT;
    }
    s->first_ = avifil32::start(stream);
    // The system reports a failed length as -1; as 0 it makes the stream empty.
    s->length_ = std::max(avifil32::length(stream), 0);
    // The block alignment takes bytes 12 and 13 of the record, hence the minimum of 14.
    const uint32_t blockAlign = s->format_.size() >= 14 ? getLe16(s->format_.data() + 12) : 0;
    s->sampleSize_ = avifil32::sampleSize(stream);
    // A size of 0 falls back to the block alignment and then to 1, so sampleSize_ ends up at least
    // 1.
    if (s->sampleSize_ == 0) {
        s->sampleSize_ = std::max<uint32_t>(blockAlign, 1);
    }
    *made = std::move(s);
    return S_OK;
}

// This body runs before file_ is destroyed, so the stream is released before its file can be.
SystemAviStream::~SystemAviStream() {
    avifil32::releaseStream(stream_);
}

// The position is ignored: the format is the one at the stream's first sample.
HRESULT SystemAviStream::readFormat(int64_t, void* format, int32_t* size) const {
    if (size == nullptr || (format != nullptr && *size < 0)) {
        return AVIERR_BADPARAM;
    }
    return avifil32::readFormat(stream_, first_, format, size);
}

HRESULT SystemAviStream::read(int64_t start, int32_t samples, void* buffer, int32_t bufferSize,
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
    // With first_ 10 and length_ 100, a read of 20 samples at 95 becomes 5 samples at system
    // position 105.
    const auto count = static_cast<int32_t>(std::min<int64_t>(samples, length_ - start));
    int32_t bytes = 0;
    int32_t got = 0;
    const HRESULT r = avifil32::read(stream_, static_cast<int32_t>(first_ + start), count, buffer,
                                     buffer == nullptr ? 0 : bufferSize, &bytes, &got);
    if (failed(r)) {
        return r;
    }
    if (bytesRead != nullptr) {
        *bytesRead = bytes;
    }
    if (samplesRead != nullptr) {
        *samplesRead = got;
    }
    return S_OK;
}
