/*
 * Feeds decoded APE audio into the conversion chain and answers format queries about APE files.
 * open creates the decompressor, checks its block size against the requested format and then runs
 * the source loop until the conversion ends. transform fetches the audio and records when it runs
 * out; produce turns that record into the end-of-data status. The probes open a decompressor of
 * their own and share no state with a running stage.
 */
#include "formats/ape/ape_input_stage.h"

#include <algorithm>
#include <cstring>

#include "util/wave_header.h"

namespace {

constexpr uint32_t kBlocksPerTransform = 1024;
constexpr uint16_t kApeFormatTag = 7;

std::unique_ptr<Stage> makeApeInputStage(const ConvertParams&) {
    return std::make_unique<ApeInputStage>();
}

// Also after an ID3v2 tag.
bool isApe(const uint8_t* p, size_t size, bool) {
    // The length is tested first, so a shorter buffer is never compared.
    return size >= 4 && std::memcmp(p, "MAC ", 4) == 0;
}

std::unique_ptr<IAPEDecompress> openDecoder(const DualString& name, uint32_t threads = 1) {
    // The error code is dropped: callers learn of a failure only from the null pointer, which they
    // must test.
    int error = APE_SUCCESS;
    return std::unique_ptr<IAPEDecompress>(CreateIAPEDecompress(name.path(), &error, threads));
}

}  // namespace

const InputEntry kApeInputEntry = {
    .type = kInputApe,
    .probe = probeApeFormat,
    .makeSource = makeApeInputStage,
    .details = probeApeDetails,
    .blocks = SourceBlocks::OwnSize,
    .sniff = isApe,
    .probeNeedsFfmpeg = true,
};

InputDetails probeApeDetails(const DualString& inputName) {
    InputDetails details;
    const std::unique_ptr<IAPEDecompress> decoder = openDecoder(inputName);
    if (decoder != nullptr) {
        // Negative values are raised to 0 before the unsigned cast, which would turn -1 into an
        // enormous duration.
        details.durationMs =
            static_cast<uint64_t>(std::max<int64_t>(decoder->GetInfo(APE_INFO_LENGTH_MS), 0));
        details.bitrateKbps =
            static_cast<uint32_t>(std::max<int64_t>(decoder->GetInfo(APE_INFO_AVERAGE_BITRATE), 0));
    }
    return details;
}

std::optional<FormatRecord> probeApeFormat(const DualString& inputName) {
    const std::unique_ptr<IAPEDecompress> decoder = openDecoder(inputName);
    if (decoder == nullptr) {
        return std::nullopt;
    }
    FormatRecord record;
    record->wFormatTag = kApeFormatTag;
    record->nChannels = static_cast<uint16_t>(decoder->GetInfo(APE_INFO_CHANNELS));
    record->nSamplesPerSec = static_cast<uint32_t>(decoder->GetInfo(APE_INFO_SAMPLE_RATE));
    record->nAvgBytesPerSec = static_cast<uint32_t>(decoder->GetInfo(APE_INFO_AVERAGE_BITRATE));
    // The source PCM takes the file's own width, so 8- and 24-bit files are
    // delivered as they are stored.
    record->wBitsPerSample = static_cast<uint16_t>(decoder->GetInfo(APE_INFO_BITS_PER_SAMPLE));
    return record;
}

ApeInputStage::~ApeInputStage() {
    close();
}

HRESULT ApeInputStage::open(const WAVEFORMATEX*, const void* outputFormat, uint32_t bufferSize,
                            DualString name, DualString outName, uint32_t nextSize,
                            Stage* nextStage, int32_t) {
    // A Pause or Cancel given before this open still holds.
    position.store(0);
    inputName = name;
    outputName = outName;
    decoder_ = openDecoder(inputName, threads);
    // A missing output format is refused along with a failed open, since the format is
    // dereferenced just below.
    if (decoder_ == nullptr || outputFormat == nullptr) {
        close();
        return kEndOfData;
    }
    outputFormat_ = *static_cast<const WAVEFORMATEX*>(outputFormat);
    // Blocks of another width than the file's would be counted wrongly.
    if (outputFormat_.nBlockAlign == 0 ||
        decoder_->GetInfo(APE_INFO_BLOCK_ALIGN) != outputFormat_.nBlockAlign) {
        close();
        return E_INVALIDARG;
    }
    blockSize = bufferSize;
    nextBlockSize = nextSize;
    next = nextStage;
    // Cleared before the loop starts, because flags left by an earlier open would end this run at
    // once or hide that it delivered nothing.
    endOfData_ = false;
    delivered_ = false;
    firstBlock = true;
    const HRESULT status = runSourceLoop();
    // A cancelled run may rightly have delivered nothing, so it keeps the loop's status.
    if (succeeded(status) && !delivered_ && !isCancelled()) {
        // No frame decodes (a header alone, a first frame that fails): no
        // audio, not an empty recording.
        return NS_E_INVALID_DATA;
    }
    return status;
}

// Cancellation is tested after the pause wait, so a cancel given during a pause takes effect as
// soon as the wait returns.
HRESULT ApeInputStage::produce(PcmBuffer&) {
    waitWhilePaused();
    if (decoder_ != nullptr) {
        position.store(static_cast<uint32_t>(decoder_->GetInfo(APE_DECOMPRESS_CURRENT_MS)));
    }
    return isCancelled() || endOfData_ || decoder_ == nullptr ? kEndOfData : S_OK;
}

HRESULT ApeInputStage::transform(PcmBuffer&, PcmBuffer& out) {
    if (decoder_ == nullptr || endOfData_) {
        return S_OK;
    }
    const auto align = static_cast<uint32_t>(decoder_->GetInfo(APE_INFO_BLOCK_ALIGN));
    // Room for a full request is reserved up front: 16-bit stereo has 4-byte blocks, so 4096
    // bytes.
    uint8_t* room = out.reserve(kBlocksPerTransform * align);
    if (room == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The count alone decides what happens next, as GetData's return value is not used. Starting
    // at 0 makes an untouched count mean the end.
    int64_t retrieved = 0;
    decoder_->GetData(room, kBlocksPerTransform, &retrieved);
    if (retrieved <= 0) {
        // The end, or a damaged frame: the data ends here.
        endOfData_ = true;
        return S_OK;
    }
    // Commits only what was decoded, converted from blocks to bytes: 300 blocks of 4 bytes commit
    // 1200 of the 4096 reserved. open has made sure that this block align equals the
    // decompressor's.
    out.commit(static_cast<uint32_t>(retrieved) * outputFormat_.nBlockAlign);
    delivered_ = true;
    return S_OK;
}

// Can be called repeatedly, since resetting an empty pointer does nothing; failed opens and the
// destructor both rely on it.
HRESULT ApeInputStage::close() {
    decoder_.reset();
    return S_OK;
}
