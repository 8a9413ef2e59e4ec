/*
 * Converts audio through the Windows codec layer, with one open system stream per object. A caller
 * prepares a header and passes it to convert, which runs the source through the codec into a
 * scratch buffer, moves the result to the pending buffer and copies out what the header has room
 * for. Later calls hand out the leftover output before they take new source, so a caller repeats
 * convert until pendingBytes is 0.
 */
#include "platform/acm/win32/system_acm_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/acm/win32/msacm32.h"
#include "util/wave_header.h"

namespace {

HRESULT result(uint32_t code) {
    return code == MMSYSERR_NOERROR ? S_OK : acmResult(code);
}

}  // namespace

HRESULT SystemAcmStream::open(const void* source, size_t sourceSize, const void* target,
                              size_t targetSize, std::unique_ptr<AcmStream>* stream) {
    if (stream == nullptr || source == nullptr || target == nullptr || sourceSize < 14) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    stream->reset();
    void* opened = nullptr;
    const uint32_t r = msacm32::streamOpen(&opened, source, sourceSize, target, targetSize, false);
    if (r != MMSYSERR_NOERROR) {
        return result(r);
    }
    // nBlockAlign lies at offset 12 of the source format, hence the 14 bytes demanded above. A 0
    // becomes 1 because size and convert divide by it.
    const uint32_t blockAlign = getLe16(static_cast<const uint8_t*>(source) + 12);
    stream->reset(new SystemAcmStream(opened, std::max<uint32_t>(blockAlign, 1)));
    return S_OK;
}

HRESULT SystemAcmStream::query(const void* source, size_t sourceSize, const void* target,
                               size_t targetSize) {
    if (source == nullptr || target == nullptr || sourceSize < 14) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    void* none = nullptr;
    return result(msacm32::streamOpen(&none, source, sourceSize, target, targetSize, true));
}

SystemAcmStream::~SystemAcmStream() {
    msacm32::streamClose(stream_);
}

HRESULT SystemAcmStream::size(uint32_t bytes, uint32_t flags, uint32_t* size) const {
    if (size == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    const uint32_t r = msacm32::streamSize(stream_, bytes, size, flags);
    // A suggested 1000 bytes with 192-byte blocks becomes 5 * 192 = 960, and 100 becomes 192
    // rather than 0.
    if (r == MMSYSERR_NOERROR && flags == ACM_STREAMSIZEF_DESTINATION) {
        // Whole blocks, at least one.
        *size = std::max(*size / blockBytes_ * blockBytes_, blockBytes_);
    }
    return result(r);
}

HRESULT SystemAcmStream::prepareHeader(AcmStreamHeader& header) {
    header.fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return S_OK;
}

HRESULT SystemAcmStream::unprepareHeader(AcmStreamHeader& header) {
    if ((header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) {
        return acmResult(ACMERR_UNPREPARED);
    }
    header.fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return S_OK;
}

void SystemAcmStream::deliver(AcmStreamHeader& header) {
    // convert sets cbDstLengthUsed to 0 first, so the subtraction cannot wrap. With 5000 bytes
    // pending and room for 4096, this call copies 4096 and the next one the other 904, after which
    // the buffer is emptied.
    const size_t n = std::min<size_t>(pendingBytes(), header.cbDstLength - header.cbDstLengthUsed);
    std::memcpy(header.pbDst + header.cbDstLengthUsed, pending_.data() + pendingStart_, n);
    header.cbDstLengthUsed += static_cast<uint32_t>(n);
    pendingStart_ += n;
    if (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    }
}

HRESULT SystemAcmStream::convert(AcmStreamHeader& header, uint32_t flags) {
    if ((header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) {
        return acmResult(ACMERR_UNPREPARED);
    }
    header.cbSrcLengthUsed = 0;
    header.cbDstLengthUsed = 0;
    header.fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    if (pendingBytes() > 0) {
        deliver(header);  // no source is taken while output waits
        header.fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
        return S_OK;
    }
    const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
    // Without the end flag a partial block stays with the caller: of 1000 bytes in 192-byte blocks
    // 960 are converted, and cbSrcLengthUsed tells where to go on.
    const uint32_t take = end ? header.cbSrcLength : header.cbSrcLength / blockBytes_ * blockBytes_;
    if (take == 0 && !end) {
        header.fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
        return S_OK;
    }
    uint32_t room = 0;
    if (msacm32::streamSize(stream_, std::max(take, blockBytes_), &room, ACM_STREAMSIZEF_SOURCE) !=
        MMSYSERR_NOERROR) {
        room = 0;
    }
    // Room for what a decoder holds back as well.
    scratch_.resize(std::max<size_t>(room, 1) + 65536);
    const uint32_t systemFlags = (starting_ ? ACM_STREAMCONVERTF_START : 0) |
                                 (end ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN);
    uint32_t used = 0;
    uint32_t made = 0;
    const uint32_t r =
        msacm32::streamConvert(stream_, header.pbSrc, take, scratch_.data(),
                               static_cast<uint32_t>(scratch_.size()), systemFlags, &used, &made);
    // A final call without source may fail in the codec; that counts as an end with no output, not
    // as an error.
    if (r != MMSYSERR_NOERROR && !(end && take == 0)) {
        return result(r);
    }
    // After an end the next conversion carries the start flag again, so the object can serve
    // another run.
    starting_ = end;
    header.cbSrcLengthUsed = end ? header.cbSrcLength : used;
    pending_.assign(scratch_.data(), scratch_.data() + (r == MMSYSERR_NOERROR ? made : 0));
    pendingStart_ = 0;
    deliver(header);
    header.fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return S_OK;
}
