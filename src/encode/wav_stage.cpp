#include "encode/wav_stage.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies a record: cbSize + 18 bytes, or 18 for PCM, whose record has no
// extra bytes whatever cbSize says. The copy is zero-filled to at least
// sizeof(WAVEFORMATEX) bytes.
std::vector<uint8_t> copyRecord(const WAVEFORMATEX* record, size_t* size) {
    *size = 18;
    if (record->wFormatTag != kWaveFormatPcm) {
        *size += record->cbSize;
    }
    std::vector<uint8_t> copy(std::max(*size, sizeof(WAVEFORMATEX)), 0);
    std::memcpy(copy.data(), record, *size);
    return copy;
}

// The same samples at the same rate: the records differ at most in fields
// derived from the others.
bool sameSamples(const WaveFormatInfo& a, const WaveFormatInfo& b) {
    return a.isPcm() && b.isPcm() && a.kind == b.kind && a.channels == b.channels &&
           a.rate == b.rate;
}

std::unique_ptr<Stage> makeWavStage() {
    return std::make_unique<WavStage>();
}

// As converter or writer the stage takes its formats and flags in open.
std::unique_ptr<Stage> makeWavOutputStage(const StageSettings&) {
    return makeWavStage();
}

}  // namespace

const InputEntry kWavInputEntry = {kInputWav, &WavStage::probeFormat, &makeWavStage,
                                   &WavStage::probeDetails};
const OutputEntry kWavOutputEntry = {SX_OUTPUT_WAV, &makeWavOutputStage};

WavStage::~WavStage() {
    close();
}

std::optional<FormatRecord> WavStage::probeFormat(const DualString& inputName) {
    std::unique_ptr<AviFile> file;
    std::unique_ptr<AviStream> stream;
    if (failed(AviFile::open(inputName, &file)) ||
        failed(file->getStream(streamtypeAUDIO, 0, &stream))) {
        return std::nullopt;
    }
    std::vector<uint8_t> record;
    size_t size = 0;
    if (failed(readStreamFormat(*stream, &record, &size))) {
        return std::nullopt;
    }
    return FormatRecord(record.data(), size);
}

InputDetails WavStage::probeDetails(const DualString& inputName) {
    InputDetails details;
    std::unique_ptr<AviFile> file;
    std::unique_ptr<AviStream> stream;
    if (failed(AviFile::open(inputName, &file)) ||
        failed(file->getStream(streamtypeAUDIO, 0, &stream))) {
        return details;
    }
    const std::vector<uint8_t>& format = stream->format();
    const uint32_t bytesPerSecond = format.size() >= 12 ? getLe32(format.data() + 8) : 0;
    if (bytesPerSecond != 0) {
        // As the source's position counts it.
        details.durationMs = stream->dataBytes() * 1000 / bytesPerSecond;
        details.bitrateKbps = static_cast<uint32_t>(uint64_t{bytesPerSecond} * 8 / 1000);
    }
    return details;
}

HRESULT WavStage::open(const WAVEFORMATEX* inputFormat, const void* requested, uint32_t bufferSize,
                       DualString inName, DualString outName, uint32_t nextBlock, Stage* nextStage,
                       int32_t extra) {
    // The pause and cancel flags are left as they are: a Pause or Cancel that
    // came before this open still holds.
    nextBlockSize = nextBlock;
    inputName = std::move(inName);
    outputName = std::move(outName);
    readSize_ = bufferSize != 0 ? bufferSize : kDefaultBufferSize;
    const bool highQuality = (extra & HighQualityResample) != 0;

    HRESULT r = S_OK;
    if (inputFormat == nullptr) {
        r = openSource();
    } else {
        streamFormat_ = copyRecord(inputFormat, &streamFormatSize_);
    }
    if (succeeded(r) && requested == nullptr) {
        r = E_INVALIDARG;
    }
    if (failed(r)) {
        close();
        return r;
    }
    outputFormat_ = copyRecord(static_cast<const WAVEFORMATEX*>(requested), &outputFormatSize_);

    if (!outputName.empty()) {
        outputFile_ = std::make_unique<FileWrapper>(outputName, GENERIC_WRITE, 0, CREATE_ALWAYS);
        const uint8_t space[kWaveHeaderSize] = {};
        if (!outputFile_->valid() || !outputFile_->writeAll(space, sizeof space)) {
            // An output that cannot be written fails before any input is read.
            r = outputFile_->error();
            close();
            return r;
        }
    }

    const WaveFormatInfo from = WaveFormatInfo::describe(streamFormat_.data(), streamFormatSize_);
    const WaveFormatInfo to = WaveFormatInfo::describe(outputFormat_.data(), outputFormatSize_);
    blockSize = 0;
    if (succeeded(AcmStream::open(streamFormat_.data(), streamFormatSize_, outputFormat_.data(),
                                  outputFormatSize_, &acmStream_))) {
        // The output of one block: the buffer size, shrunk by the ratio of
        // the byte rates when the output is slower.
        uint64_t room = bufferSize;
        if (from.avgBytesPerSec > to.avgBytesPerSec) {
            room = static_cast<uint64_t>(to.avgBytesPerSec) * bufferSize / from.avgBytesPerSec;
        }
        uint32_t size = 0;
        if (succeeded(acmStream_->size(static_cast<uint32_t>(room), ACM_STREAMSIZEF_DESTINATION,
                                       &size))) {
            blockSize = size;
        }
    }
    streamHeader_ = std::make_unique<AcmStreamHeader>();

    next = nextStage;
    firstBlock = true;
    formatsIdentical_ =
        std::memcmp(streamFormat_.data(), outputFormat_.data(), 18) == 0 || sameSamples(from, to);
    samePcmTag_ = !formatsIdentical_ && inFormat().wFormatTag == outFormat().wFormatTag;
    if (samePcmTag_) {
        // Samples the converter cannot read (a PCM record without a sample
        // size, say) fail here rather than come out as noise.
        if (!conversion_.configure(from, to, highQuality)) {
            close();
            return acmResult(ACMERR_NOTPOSSIBLE);
        }
        if (conversion_.highQuality()) {
            // Whatever arrives is converted at once, so the chain's draining
            // pass finds this stage's input empty and the filter's tail is
            // released then.
            blockSize = 0;
        }
    }
    if (source_.isOpen() && !inputName.empty()) {
        return runSourceLoop();
    }
    return S_OK;
}

HRESULT WavStage::openSource() {
    if (inputName.empty()) {
        return E_INVALIDARG;
    }
    const HRESULT r = source_.open(inputName);
    if (succeeded(r)) {
        streamFormat_ = source_.format();
        streamFormatSize_ = source_.formatSize();
    }
    return r;
}

HRESULT WavStage::produce(PcmBuffer& buffer) {
    if (!source_.isOpen()) {
        return E_UNEXPECTED;
    }
    waitWhilePaused();
    // One block of the codec's size, or the read size when it gave none.
    uint32_t got = 0;
    const HRESULT r = source_.read(buffer, blockSize != 0 ? blockSize : readSize_, &got);
    if (failed(r)) {
        return r;
    }
    position.store(source_.positionMs());
    if (got == 0 || isCancelled()) {
        sourceEnded_ = true;
        return kEndOfData;
    }
    return r;
}

void WavStage::beforePump(PcmBuffer& input) {
    // Only the draining pass at the end of the data gives a stage nothing.
    if (input.size() == 0 && !finished_ && !formatsIdentical_) {
        const HRESULT r = finishConversion(output);
        if (failed(r) && succeeded(heldFailure_)) {
            heldFailure_ = r;
        }
    }
}

HRESULT WavStage::transform(PcmBuffer& input, PcmBuffer& out) {
    if (failed(heldFailure_)) {
        return heldFailure_;
    }
    if (input.size() > 0) {
        finished_ = false;
    }
    if (formatsIdentical_) {
        if (!out.append(input.data(), input.size())) {
            return E_OUTOFMEMORY;
        }
        input.clear();
        return S_OK;
    }
    if (samePcmTag_) {
        return conversion_.convert(input, out);
    }
    uint32_t flags = 0;
    if (input.size() != blockSize) {
        flags |= ACM_STREAMCONVERTF_END;
    }
    if (firstBlock) {
        flags |= ACM_STREAMCONVERTF_START;
    }
    if (flags == 0) {
        flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    }
    return convertCodec(input, out, flags);
}

HRESULT WavStage::convertCodec(PcmBuffer& input, PcmBuffer& out, uint32_t flags) {
    if (acmStream_ == nullptr || streamHeader_ == nullptr) {
        return acmResult(MMSYSERR_INVALHANDLE);
    }
    if (input.size() > 0) {
        codecEnded_ = false;
    }
    const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
    const WAVEFORMATEX& from = inFormat();
    const WAVEFORMATEX& to = outFormat();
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
        uint8_t* dst = out.reserve(static_cast<uint32_t>(room));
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
        out.commit(header.cbDstLengthUsed);
        input.consume(header.cbSrcLengthUsed);
        progress = header.cbSrcLengthUsed > 0 || header.cbDstLengthUsed > 0;
        // At the end, what the codec holds back comes out in further calls.
    } while (end && progress && (acmStream_->pendingBytes() > 0 || input.size() > 0));
    if (end && input.size() == 0 && acmStream_->pendingBytes() == 0) {
        codecEnded_ = true;
    }
    return S_OK;
}

HRESULT WavStage::finishConversion(PcmBuffer& out) {
    HRESULT r = S_OK;
    if (samePcmTag_) {
        r = conversion_.finish(out);
    } else if (!formatsIdentical_ && acmStream_ != nullptr && !codecEnded_) {
        PcmBuffer none;
        r = convertCodec(none, out, ACM_STREAMCONVERTF_END);
    }
    finished_ = true;
    return r;
}

namespace {

// The writer collects this much before it writes: the passes hand it a few
// kilobytes at a time.
constexpr uint32_t kWriteSize = 1u << 20;

}  // namespace

HRESULT WavStage::flush(PcmBuffer& out) {
    if (failed(heldFailure_)) {
        return heldFailure_;
    }
    if (outputFile_ == nullptr) {
        out.clear();  // nothing after this stage keeps the bytes
        return S_OK;
    }
    if (out.size() < kWriteSize) {
        return S_OK;
    }
    return writeOut(out);
}

HRESULT WavStage::writeOut(PcmBuffer& out) {
    if (out.size() == 0) {
        return S_OK;
    }
    const uint32_t size = out.size();
    const uint32_t written = outputFile_->write(out.data(), size);
    out.consume(written);
    if (written < size) {
        // A full disk fails the conversion.
        return outputFile_->error();
    }
    return S_OK;
}

namespace {

// The error the file kept, or E_FAIL for a short read that is none.
HRESULT failureOf(FileWrapper& file) {
    return failed(file.error()) ? file.error() : E_FAIL;
}

}  // namespace

HRESULT WavStage::finishHeader() {
    const uint64_t length = outputFile_->size();
    if (length < kWaveHeaderSize) {
        return S_OK;
    }
    const uint64_t data = length - kWaveHeaderSize;
    if (data > plainDataLimit) {
        return widenToRf64(data);
    }
    writeWaveHeader(headerImage_, static_cast<uint32_t>(data), outFormat(), 0);
    outputFile_->seek(0, FILE_BEGIN);
    return outputFile_->writeAll(headerImage_, sizeof headerImage_) ? S_OK
                                                                    : failureOf(*outputFile_);
}

HRESULT WavStage::widenToRf64(uint64_t dataBytes) {
    constexpr uint64_t kGrowth = kRf64HeaderSize - kWaveHeaderSize;
    constexpr uint32_t kMoveSize = 1u << 20;
    // The data is read back: the file is opened again for reading too.
    if (!outputFile_->reopen(GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING)) {
        return failureOf(*outputFile_);
    }
    std::vector<uint8_t> block(kMoveSize);
    // From the end backwards, so that nothing is overwritten before it moved.
    uint64_t left = dataBytes;
    while (left > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kMoveSize));
        left -= n;
        const uint64_t from = kWaveHeaderSize + left;
        if (outputFile_->readAt(from, block.data(), n) != n ||
            outputFile_->seek(static_cast<int64_t>(from + kGrowth), FILE_BEGIN) != from + kGrowth ||
            !outputFile_->writeAll(block.data(), n)) {
            return failureOf(*outputFile_);
        }
    }
    uint8_t header[kRf64HeaderSize];
    writeRf64Header(header, dataBytes, outFormat());
    outputFile_->seek(0, FILE_BEGIN);
    return outputFile_->writeAll(header, sizeof header) ? S_OK : failureOf(*outputFile_);
}

HRESULT WavStage::close() {
    HRESULT status = S_OK;
    if (outputFile_ != nullptr && !finished_ && !isCancelled() && !formatsIdentical_ &&
        succeeded(heldFailure_)) {
        // The writer releases the resampler's tail into the file.
        status = finishConversion(output);
    }
    if (outputFile_ != nullptr) {
        // What the writer still holds, also after a cancel.
        const HRESULT written = writeOut(output);
        if (succeeded(status)) {
            status = failed(heldFailure_) ? heldFailure_ : written;
        }
    }
    acmStream_.reset();
    source_.close();
    if (outputFile_ != nullptr) {
        const HRESULT header = finishHeader();
        if (succeeded(status)) {
            status = header;
        }
    }
    streamFormat_.clear();
    outputFormat_.clear();
    streamHeader_.reset();
    outputFile_.reset();
    return status;
}
