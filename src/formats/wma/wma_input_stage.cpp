/*
 * Feeds Windows Media files into the conversion chain and answers what is asked about them
 * beforehand: whether the bytes are ASF, the rate and channels, the duration and bit rate. A
 * conversion runs entirely inside open, which starts the reader callback, blocks until it has
 * finished and then reports the failure recorded meanwhile, if there is one.
 */
#include "formats/wma/wma_input_stage.h"

#include <cstring>
#include <memory>

#include "formats/wma/wm_format_probe.h"
#include "formats/wma/wm_tags.h"

namespace {

std::unique_ptr<Stage> makeWmaInputStage(const ConvertParams&) {
    return std::make_unique<WmaInputStage>();
}

constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// At least 16 bytes are needed to compare the whole header GUID. Data that follows an ID3 tag is
// never taken for ASF.
bool isAsf(const uint8_t* p, size_t size, bool afterId3) {
    return !afterId3 && size >= 16 && std::memcmp(p, kAsfHeaderGuid, 16) == 0;
}

}  // namespace

HRESULT WmaInputStage::open(const WAVEFORMATEX*, const void*, uint32_t, DualString name, DualString,
                            uint32_t nextSize, Stage* nextStage, int32_t) {
    position.store(0);
    inputName = name;
    nextBlockSize = nextSize;
    next = nextStage;
    if (next == nullptr || inputName.empty()) {
        return E_INVALIDARG;
    }
    firstBlock = true;
    const HRESULT result = callback_.Run(inputName.wide(), next, &position);
    if (failed(result)) {
        return result;
    }
    // Run has only started the reader, so a failure during decoding is known only after this wait.
    callback_.waitFinished();
    return failed(failure()) ? failure() : result;
}

void WmaInputStage::togglePause() {
    // The stage's own flag only mirrors the reader's state.
    Stage::togglePause();
    callback_.togglePause();
}

void WmaInputStage::cancel() {
    Stage::cancel();
    callback_.cancel();
}

std::optional<FormatRecord> probeWmaInput(const DualString& inputName) {
    uint32_t rate = 0;
    uint32_t channels = 0;
    // The channel count must fit the 16-bit nChannels field, or the cast below would cut it.
    if (!WmFormatProbe().run(inputName.wide(), &rate, &channels) || rate == 0 || channels == 0 ||
        channels > UINT16_MAX) {
        return std::nullopt;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = 0;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = rate;
    return FormatRecord(format);
}

InputDetails probeWmaDetails(const DualString& inputName) {
    InputDetails details;
    WmTagRecord record{};
    record.operation = 0;
    record.path = inputName.wide();
    if (record.path != nullptr && WmTags::readWrite(&record, WmFormatProbe()) == 0) {
        // 10000 units of 100 nanoseconds make a millisecond: 35000000 gives 3500.
        details.durationMs = record.duration / 10000;
        details.bitrateKbps = record.bitrate / 1000;
    }
    // Needed after a failed read too, since that may have allocated some lists.
    WmTags::release(&record);
    return details;
}

const InputEntry kWmaInputEntry = {
    .type = kInputWma,
    .probe = probeWmaInput,
    .makeSource = makeWmaInputStage,
    .details = probeWmaDetails,
    .blocks = SourceBlocks::OwnSize,
    .sniff = isAsf,
};
