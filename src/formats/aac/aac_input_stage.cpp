/*
 * Recognises and probes M4A files and decodes them to PCM as the source of a chain. The probes
 * each open a reader of their own, while a conversion keeps one in reader_ from open to close.
 * open runs the whole source loop before it returns. transform sets endOfData_ when the reader
 * ends or fails, and the next produce turns that into kEndOfData.
 */
#include "formats/aac/aac_input_stage.h"

#include <cstring>

namespace {

std::unique_ptr<Stage> makeAacInputStage(const ConvertParams&) {
    return std::make_unique<AacInputStage>();
}

// An ISO media file starts with its ftyp box.
bool isM4a(const uint8_t* p, size_t size, bool afterId3) {
    // The box's type follows its four-byte size, hence offset 4 and the minimum of 8 bytes.
    return !afterId3 && size >= 8 && std::memcmp(p + 4, "ftyp", 4) == 0;
}

}  // namespace

const InputEntry kAacInputEntry = {
    .type = kInputAac,
    .probe = probeAacFormat,
    .makeSource = makeAacInputStage,
    .details = probeAacDetails,
    .blocks = SourceBlocks::OwnSize,
    .sniff = isM4a,
    .probeNeedsFfmpeg = true,
};

std::optional<FormatRecord> probeAacFormat(const DualString& inputName) {
    M4aReader reader;
    if (failed(reader.open(inputName))) {
        return std::nullopt;
    }
    FormatRecord record;
    record->wFormatTag = SX_OUTPUT_AAC;
    record->nChannels = reader.channels();
    record->nSamplesPerSec = reader.rate();
    // Holds kbit/s, not bytes per second, so it cannot serve as a byte rate.
    record->nAvgBytesPerSec = reader.bitrateKbps();
    record->wBitsPerSample = reader.bits();
    return record;
}

InputDetails probeAacDetails(const DualString& inputName) {
    InputDetails details;
    M4aReader reader;
    if (succeeded(reader.open(inputName))) {
        // Multiplying first keeps the fraction: 66150 samples at 44100 Hz give 1500 ms, where
        // dividing first would give 1000.
        details.durationMs = reader.totalSamples() * 1000 / reader.rate();
        details.bitrateKbps = reader.bitrateKbps();
    }
    return details;
}

AacInputStage::~AacInputStage() {
    close();
}

HRESULT AacInputStage::open(const WAVEFORMATEX*, const void* outputFormat, uint32_t bufferSize,
                            DualString name, DualString outName, uint32_t nextSize,
                            Stage* nextStage, int32_t) {
    // A Pause or Cancel given before this open still holds.
    position.store(0);
    inputName = name;
    outputName = outName;
    reader_.emplace();
    const HRESULT opened = reader_->open(inputName);
    if (failed(opened) || outputFormat == nullptr) {
        close();
        return failed(opened) ? opened : E_INVALIDARG;
    }
    // Blocks of another width than the file's would be counted wrongly.
    if (static_cast<const WAVEFORMATEX*>(outputFormat)->nBlockAlign != reader_->blockAlign()) {
        close();
        return E_INVALIDARG;
    }
    blockSize = bufferSize;
    nextBlockSize = nextSize;
    next = nextStage;
    endOfData_ = false;
    firstBlock = true;
    const HRESULT status = runSourceLoop();
    // A cancelled run may end before the first frame, so having no samples is an error only
    // without a cancel.
    if (succeeded(status) && reader_ && reader_->deliveredSamples() == 0 && !isCancelled()) {
        return NS_E_INVALID_DATA;  // no audio decodes
    }
    return status;
}

HRESULT AacInputStage::produce(PcmBuffer&) {
    waitWhilePaused();
    if (reader_) {
        position.store(static_cast<uint32_t>(reader_->deliveredSamples() * 1000 / reader_->rate()));
    }
    return isCancelled() || endOfData_ || !reader_ ? kEndOfData : S_OK;
}

HRESULT AacInputStage::transform(PcmBuffer&, PcmBuffer& out) {
    if (!reader_ || endOfData_) {
        return S_OK;
    }
    const HRESULT r = reader_->read(out);
    // The reader's end is 1, which failed() does not catch; without this test the end would pass
    // as success and endOfData_ would stay false.
    if (r == 1) {
        endOfData_ = true;
        return S_OK;
    }
    if (failed(r)) {
        endOfData_ = true;
        return fail(r);
    }
    return S_OK;
}

HRESULT AacInputStage::close() {
    reader_.reset();
    return S_OK;
}
