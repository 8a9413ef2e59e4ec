/*
 * Drives FLAC decoding as the source stage of a chain and answers the probes that describe a file
 * beforehand. open does the whole conversion: it checks that the requested PCM matches the file,
 * then stays in runSourceLoop until the run is over. produce handles pausing, progress and the
 * end, while transform fetches the audio from decoder_. endOfData_ links the two: transform sets
 * it and produce reports it.
 */
#include "formats/flac/flac_input_stage.h"

#include <cstring>

#include "formats/flac/flac_decoder.h"
#include "util/wave_header.h"

namespace {

// Frames decoded per transform at most; a frame holds up to 65535 samples.
constexpr uint32_t kFramesPerTransform = 4;

std::unique_ptr<Stage> makeFlacInputStage(const ConvertParams&) {
    return std::make_unique<FlacInputStage>();
}

// Native FLAC, also after an ID3v2 tag, or FLAC in Ogg.
bool isFlac(const uint8_t* p, size_t size, bool afterId3) {
    return (size >= 4 && std::memcmp(p, "fLaC", 4) == 0) || (!afterId3 && isOggFlac(p, size));
}

}  // namespace

const InputEntry kFlacInputEntry = {
    .type = static_cast<InputType>(SX_INPUT_FLAC),
    .probe = probeFlacFormat,
    .makeSource = makeFlacInputStage,
    .details = probeFlacDetails,
    .blocks = SourceBlocks::OwnSize,
    .sniff = isFlac,
    .container = kInputOgg,
};

std::optional<FormatRecord> probeFlacFormat(const DualString& inputName) {
    FlacDecoder decoder;
    // No audio is decoded for a probe, so the MD5 check stays off.
    if (failed(decoder.open(inputName, false))) {
        return std::nullopt;
    }
    const FlacDecoder::Info& info = decoder.info();
    FormatRecord record(makePcmFormat(info.rate, info.pcmBits, info.channels));
    record->wFormatTag = SX_OUTPUT_FLAC;
    return record;
}

InputDetails probeFlacDetails(const DualString& inputName) {
    InputDetails details;
    FlacDecoder decoder;
    if (succeeded(decoder.open(inputName, false)) && decoder.info().samples != 0) {
        const FlacDecoder::Info& info = decoder.info();
        // 441000 samples at 44100 Hz give 10000 ms. The division holds because open refuses a rate
        // of 0.
        details.durationMs = info.samples * 1000 / info.rate;
        // A stream under a millisecond rounds to 0 and can't be a divisor. Bits per millisecond
        // are kilobits per second: 1000000 bytes over 10000 ms give 800.
        if (details.durationMs != 0) {
            details.bitrateKbps = static_cast<uint32_t>(info.fileBytes * 8 / details.durationMs);
        }
    }
    return details;
}

FlacInputStage::FlacInputStage() = default;

FlacInputStage::~FlacInputStage() {
    close();
}

HRESULT FlacInputStage::open(const WAVEFORMATEX*, const void* outputFormat, uint32_t bufferSize,
                             DualString name, DualString outName, uint32_t nextSize,
                             Stage* nextStage, int32_t) {
    // A Pause or Cancel given before this open still holds.
    position.store(0);
    inputName = name;
    outputName = outName;
    decoder_ = std::make_unique<FlacDecoder>();
    const HRESULT opened = decoder_->open(inputName, true);
    if (failed(opened)) {
        close();
        return opened;
    }
    const FlacDecoder::Info& info = decoder_->info();
    const auto* format = static_cast<const WAVEFORMATEX*>(outputFormat);
    // Nothing in this stage converts, so the format asked for has to equal what the decoder
    // delivers.
    if (format == nullptr || format->nChannels != info.channels ||
        format->wBitsPerSample != info.pcmBits || format->nSamplesPerSec != info.rate) {
        close();
        return E_INVALIDARG;
    }
    blockSize = bufferSize;
    nextBlockSize = nextSize;
    next = nextStage;
    endOfData_ = false;
    firstBlock = true;
    const HRESULT status = runSourceLoop();
    // decoder_ is tested again in case close ran during the loop, and a cancelled run without
    // audio is not bad input.
    if (succeeded(status) && decoder_ != nullptr && decoder_->decoded() == 0 && !isCancelled()) {
        return SX_E_BAD_INPUT;  // no audio, not an empty recording
    }
    return status;
}

HRESULT FlacInputStage::produce(PcmBuffer&) {
    waitWhilePaused();
    if (decoder_ != nullptr) {
        // Progress in milliseconds, from the samples decoded so far; the audio itself is added in
        // transform.
        position.store(static_cast<uint32_t>(decoder_->decoded() * 1000 / decoder_->info().rate));
    }
    return isCancelled() || endOfData_ || decoder_ == nullptr ? kEndOfData : S_OK;
}

HRESULT FlacInputStage::transform(PcmBuffer&, PcmBuffer& out) {
    for (uint32_t i = 0; i < kFramesPerTransform && decoder_ != nullptr && !endOfData_; ++i) {
        const HRESULT r = decoder_->decode(out, &endOfData_);
        if (failed(r)) {
            // Makes the next produce return kEndOfData, so decoding is not tried again after a
            // failure.
            endOfData_ = true;
            return fail(r);
        }
    }
    return S_OK;
}

HRESULT FlacInputStage::close() {
    decoder_.reset();
    return S_OK;
}
