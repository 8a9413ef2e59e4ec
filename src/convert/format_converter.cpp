#include "convert/format_converter.h"

#include <algorithm>
#include <cstring>

namespace {

// A copy of size bytes, zero-filled to at least sizeof(WAVEFORMATEX) bytes.
std::vector<uint8_t> copyRecord(const void* record, size_t size) {
    std::vector<uint8_t> copy(std::max(size, sizeof(WAVEFORMATEX)), 0);
    std::memcpy(copy.data(), record, size);
    return copy;
}

// The same samples at the same rate: the records differ at most in fields
// derived from the others.
bool sameSamples(const WaveFormatInfo& a, const WaveFormatInfo& b) {
    return a.isPcm() && b.isPcm() && a.kind == b.kind && a.channels == b.channels &&
           a.rate == b.rate;
}

}  // namespace

size_t FormatConverter::recordSize(const WAVEFORMATEX& record) {
    return record.wFormatTag == kWaveFormatPcm ? 18 : size_t{18} + record.cbSize;
}

HRESULT FormatConverter::open(const void* source, size_t sourceSize, const void* target,
                              size_t targetSize, uint32_t bufferSize, bool highQuality) {
    source_ = copyRecord(source, sourceSize);
    sourceSize_ = sourceSize;
    target_ = copyRecord(target, targetSize);
    targetSize_ = targetSize;

    const WaveFormatInfo from = WaveFormatInfo::describe(source_.data(), sourceSize_);
    const WaveFormatInfo to = WaveFormatInfo::describe(target_.data(), targetSize_);
    blockSize_ = 0;
    if (succeeded(AcmStream::open(source_.data(), sourceSize_, target_.data(), targetSize_,
                                  &acmStream_))) {
        // The output of one block: the buffer size, shrunk by the ratio of
        // the byte rates when the output is slower.
        uint64_t room = bufferSize;
        if (from.avgBytesPerSec > to.avgBytesPerSec) {
            room = static_cast<uint64_t>(to.avgBytesPerSec) * bufferSize / from.avgBytesPerSec;
        }
        uint32_t size = 0;
        if (succeeded(acmStream_->size(static_cast<uint32_t>(room), ACM_STREAMSIZEF_DESTINATION,
                                       &size))) {
            blockSize_ = size;
        }
    }
    streamHeader_ = std::make_unique<AcmStreamHeader>();

    passThrough_ = std::memcmp(source_.data(), target_.data(), 18) == 0 || sameSamples(from, to);
    passFrameBytes_ = passThrough_ && to.isPcm() ? to.frameBytes() : 0;
    samePcmTag_ = !passThrough_ && sourceFormat().wFormatTag == targetFormat().wFormatTag;
    if (samePcmTag_) {
        // Samples the converter cannot read (a PCM record without a sample
        // size, say) fail here rather than come out as noise.
        if (!pcm_.configure(from, to, highQuality)) {
            return acmResult(ACMERR_NOTPOSSIBLE);
        }
        if (pcm_.highQuality()) {
            // Whatever arrives is converted at once, so the chain's draining
            // pass finds the input empty and the filter's tail is released
            // then.
            blockSize_ = 0;
        }
    }
    return S_OK;
}

void FormatConverter::close() {
    acmStream_.reset();
    streamHeader_.reset();
}

HRESULT FormatConverter::convert(PcmBuffer& input, PcmBuffer& output, bool firstPass) {
    if (input.size() > 0) {
        finished_ = false;
    }
    if (passThrough_) {
        // Whole frames: a part of one waits for the rest, and at the end of
        // the data it is dropped.
        const uint32_t bytes =
            passFrameBytes_ > 0 ? input.size() / passFrameBytes_ * passFrameBytes_ : input.size();
        if (!output.append(input.data(), bytes)) {
            return E_OUTOFMEMORY;
        }
        input.consume(bytes);
        return S_OK;
    }
    if (samePcmTag_) {
        return pcm_.convert(input, output);
    }
    uint32_t flags = 0;
    if (input.size() != blockSize_) {
        flags |= ACM_STREAMCONVERTF_END;
    }
    if (firstPass) {
        flags |= ACM_STREAMCONVERTF_START;
    }
    if (flags == 0) {
        flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    }
    return convertCodec(input, output, flags);
}

HRESULT FormatConverter::convertCodec(PcmBuffer& input, PcmBuffer& output, uint32_t flags) {
    if (acmStream_ == nullptr || streamHeader_ == nullptr) {
        return acmResult(MMSYSERR_INVALHANDLE);
    }
    if (input.size() > 0) {
        codecEnded_ = false;
    }
    const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
    const WAVEFORMATEX& from = sourceFormat();
    const WAVEFORMATEX& to = targetFormat();
    bool progress = false;
    do {
        // The room for the output: the estimate from the two formats where it
        // means something (it divides by the input's sample size, 0 for most
        // codecs), and never less than the codec says it may need.
        uint64_t room = 0;
        if (from.wBitsPerSample != 0 && from.nSamplesPerSec != 0 && from.nChannels != 0) {
            const double estimate = static_cast<double>(to.wBitsPerSample) / from.wBitsPerSample *
                                    (static_cast<double>(to.nSamplesPerSec) / from.nSamplesPerSec) *
                                    (static_cast<double>(to.nChannels) / from.nChannels) *
                                    input.size();
            if (estimate >= 0 && estimate < 4e9) {
                room = static_cast<uint64_t>(estimate) + 4u * to.nBlockAlign +
                       acmStream_->pendingBytes();
            }
        }
        uint32_t needed = 0;
        if (succeeded(acmStream_->size(input.size(), ACM_STREAMSIZEF_SOURCE, &needed))) {
            room = std::max<uint64_t>(room, needed);
        } else if (room == 0) {
            return acmResult(ACMERR_NOTPOSSIBLE);
        }
        room = std::max<uint64_t>(room, 1);
        if (room > UINT32_MAX) {
            return acmResult(ACMERR_NOTPOSSIBLE);
        }
        uint8_t* dst = output.reserve(static_cast<uint32_t>(room));
        if (dst == nullptr) {
            return E_OUTOFMEMORY;
        }
        AcmStreamHeader& header = *streamHeader_;
        header = AcmStreamHeader{};
        header.pbSrc = input.data();
        header.cbSrcLength = input.size();
        header.pbDst = dst;
        header.cbDstLength = static_cast<uint32_t>(room);
        HRESULT r = acmStream_->prepareHeader(header);
        if (failed(r)) {
            return r;
        }
        r = acmStream_->convert(header, flags);
        acmStream_->unprepareHeader(header);
        if (failed(r)) {
            return r;
        }
        output.commit(header.cbDstLengthUsed);
        input.consume(header.cbSrcLengthUsed);
        progress = header.cbSrcLengthUsed > 0 || header.cbDstLengthUsed > 0;
        // At the end, what the codec holds back comes out in further calls.
    } while (end && progress && (acmStream_->pendingBytes() > 0 || input.size() > 0));
    if (end && input.size() == 0 && acmStream_->pendingBytes() == 0) {
        codecEnded_ = true;
    }
    return S_OK;
}

HRESULT FormatConverter::finish(PcmBuffer& output) {
    if (finished_ || passThrough_) {
        return S_OK;
    }
    HRESULT r = S_OK;
    if (samePcmTag_) {
        r = pcm_.finish(output);
    } else if (acmStream_ != nullptr && !codecEnded_) {
        PcmBuffer none;
        r = convertCodec(none, output, ACM_STREAMCONVERTF_END);
    }
    finished_ = true;
    return r;
}
