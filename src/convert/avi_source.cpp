/*
 * Reads the first audio stream of a file through the AVIFile wrapper, block by block, into a
 * PcmBuffer. open fetches the stream and its format record, read then advances a position counted
 * in blocks, and positionMs turns that position into time with the numbers in the record. A failed
 * open ends in close, so an open source has both a stream and a format.
 */
#include "convert/avi_source.h"

#include <algorithm>
#include <climits>

#include "util/wave_header.h"

namespace {

// cbSize cut to the bytes of a record of `size` bytes.
void limitExtraSize(uint8_t* record, size_t size) {
    // Bytes 16 and 17 hold cbSize, and the extra data starts at 18. A record of 20 bytes that
    // claims 22 extra bytes is cut to 2. The record must have at least 18 bytes.
    const size_t extra = size > 18 ? size - 18 : 0;
    if (getLe16(record + 16) > extra) {
        putLe16(record + 16, static_cast<uint16_t>(extra));
    }
}

}  // namespace

HRESULT readStreamFormat(AviStream& stream, std::vector<uint8_t>* record, size_t* size) {
    int32_t stored = 0;
    // The call without a buffer only asks for the stored size.
    HRESULT r = stream.readFormat(0, nullptr, &stored);
    if (failed(r)) {
        return r;
    }
    // A plain PCM record may be stored with 16 bytes and no cbSize. Raised to 18 and zero-filled,
    // it reads as having no extra data.
    const int32_t wanted = std::max<int32_t>(stored, 18);
    record->assign(std::max<size_t>(static_cast<size_t>(wanted), sizeof(WAVEFORMATEX)), 0);
    int32_t got = wanted;
    r = stream.readFormat(0, record->data(), &got);
    if (failed(r)) {
        return r;
    }
    *size = static_cast<size_t>(wanted);
    // The limit uses the bytes the second call delivered, which may be fewer than were asked for.
    limitExtraSize(record->data(), static_cast<size_t>(std::max<int32_t>(got, 18)));
    return S_OK;
}

HRESULT AviSource::open(const DualString& name) {
    close();
    HRESULT r = AviFile::open(name, &file_);
    if (succeeded(r)) {
        r = file_->getStream(streamtypeAUDIO, 0, &stream_);
    }
    if (succeeded(r)) {
        r = readStreamFormat(*stream_, &format_, &formatSize_);
    }
    if (failed(r)) {
        close();
    }
    return r;
}

void AviSource::close() {
    // The stream is released before the file it came from.
    stream_.reset();
    file_.reset();
    format_.clear();
    formatSize_ = 0;
    // The stream is read from its first block, whatever start it declares.
    readPosition_ = 0;
}

HRESULT AviSource::read(PcmBuffer& buffer, uint32_t bytes, uint32_t* got) {
    *got = 0;
    if (stream_ == nullptr) {
        return E_UNEXPECTED;
    }
    const uint32_t sample = stream_->sampleSize();
    // The room reserved is what the read may write: at least one sample.
    bytes = std::max(bytes, sample);
    uint8_t* room = buffer.reserve(bytes);
    if (room == nullptr) {
        return E_OUTOFMEMORY;
    }
    int32_t read = 0;
    int32_t samples = 0;
    // The request is in whole blocks: 10000 bytes with 4096-byte blocks asks for 2. Both limits
    // are clamped because the call takes signed 32-bit numbers.
    const HRESULT r = stream_->read(
        readPosition_, static_cast<int32_t>(std::min<uint32_t>(bytes / sample, INT32_MAX)), room,
        static_cast<int32_t>(std::min<uint32_t>(bytes, INT32_MAX)), &read, &samples);
    if (failed(r)) {
        return r;
    }
    buffer.commit(static_cast<uint32_t>(read));
    // Moves on by blocks, not bytes, which is why positionMs multiplies by nBlockAlign.
    readPosition_ += samples;
    *got = static_cast<uint32_t>(read);
    return r;
}

uint32_t AviSource::positionMs() const {
    if (format_.size() < sizeof(WAVEFORMATEX)) {
        return 0;
    }
    const auto& format = *reinterpret_cast<const WAVEFORMATEX*>(format_.data());
    // The product needs 64 bits: a minute of 16-bit stereo at 44100 Hz is 2646000 * 4 * 1000 =
    // 10584000000, and divided by 176400 it gives 60000 ms.
    return format.nAvgBytesPerSec == 0
               ? 0
               : static_cast<uint32_t>(static_cast<uint64_t>(readPosition_) * format.nBlockAlign *
                                       1000 / format.nAvgBytesPerSec);
}
