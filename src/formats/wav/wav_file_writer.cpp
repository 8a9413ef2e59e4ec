#include "formats/wav/wav_file_writer.h"

#include <algorithm>
#include <vector>

#include "util/file_ops.h"

namespace {

// The writer collects this much before it writes.
constexpr uint32_t kWriteSize = 1u << 20;

// The error the file kept, or E_FAIL for a short read that is none.
HRESULT failureOf(FileWrapper& file) {
    return failed(file.error()) ? file.error() : E_FAIL;
}

}  // namespace

WavFileWriter::~WavFileWriter() {
    PcmBuffer none;
    finish(none);
}

HRESULT WavFileWriter::create(FileWrapper* given, const DualString& name,
                              const WAVEFORMATEX& format) {
    streaming_ = isStreamOutput(name);
    const HRESULT opened = file_.open(given, name);
    if (failed(opened)) {
        return opened;
    }
    uint8_t space[kWaveHeaderSize] = {};
    if (streaming_) {
        writeWaveHeader(space, 0, format, 0);
        putLe32(space + 4, UINT32_MAX);
        putLe32(space + kWaveHeaderSize - 4, UINT32_MAX);
    }
    if (!file_->writeAll(space, sizeof space)) {
        const HRESULT r = file_->error();
        file_.reset();
        return r;
    }
    format_ = format;
    return S_OK;
}

HRESULT WavFileWriter::append(PcmBuffer& pending) {
    // A reader of a stream gets each block as it comes.
    if (pending.size() < kWriteSize && !streaming_) {
        return S_OK;
    }
    return writeOut(pending);
}

HRESULT WavFileWriter::finish(PcmBuffer& pending) {
    if (!file_.isOpen()) {
        return S_OK;
    }
    const HRESULT written = writeOut(pending);
    const HRESULT header = streaming_ ? S_OK : writeHeader();
    file_.reset();
    return failed(written) ? written : header;
}

HRESULT WavFileWriter::writeOut(PcmBuffer& data) {
    if (data.size() == 0) {
        return S_OK;
    }
    const uint32_t size = data.size();
    const uint32_t written = file_->write(data.data(), size);
    data.consume(written);
    if (written < size) {
        // A full disk fails the conversion.
        return file_->error();
    }
    return S_OK;
}

HRESULT WavFileWriter::writeHeader() {
    const uint64_t length = file_->size();
    if (length < kWaveHeaderSize) {
        return S_OK;
    }
    const uint64_t data = length - kWaveHeaderSize;
    if (data > plainDataLimit_) {
        return widenToRf64(data);
    }
    // A chunk of an odd size is followed by a pad byte, which the RIFF size
    // counts.
    const uint32_t pad = static_cast<uint32_t>(data & 1);
    const uint8_t zero = 0;
    if (pad != 0 && (file_->seek(0, FILE_END) != length || !file_->writeAll(&zero, 1))) {
        return failureOf(*file_);
    }
    uint8_t header[kWaveHeaderSize];
    writeWaveHeader(header, static_cast<uint32_t>(data), format_, pad);
    file_->seek(0, FILE_BEGIN);
    return file_->writeAll(header, sizeof header) ? S_OK : failureOf(*file_);
}

HRESULT WavFileWriter::widenToRf64(uint64_t dataBytes) {
    constexpr uint64_t kGrowth = kRf64HeaderSize - kWaveHeaderSize;
    constexpr uint32_t kMoveSize = 1u << 20;
    std::vector<uint8_t> block(kMoveSize);
    // From the end backwards, so that nothing is overwritten before it moved.
    uint64_t left = dataBytes;
    while (left > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kMoveSize));
        left -= n;
        const uint64_t from = kWaveHeaderSize + left;
        if (file_->readAt(from, block.data(), n) != n ||
            file_->seek(static_cast<int64_t>(from + kGrowth), FILE_BEGIN) != from + kGrowth ||
            !file_->writeAll(block.data(), n)) {
            return failureOf(*file_);
        }
    }
    uint8_t header[kRf64HeaderSize];
    writeRf64Header(header, dataBytes, format_);
    file_->seek(0, FILE_BEGIN);
    return file_->writeAll(header, sizeof header) ? S_OK : failureOf(*file_);
}
