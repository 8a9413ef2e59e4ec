/*
 * Encodes the PCM it receives into an M4A file. Options and output file are fixed when the factory
 * makes the stage, so open ignores the formats passed to it. writer_ exists only between a
 * successful open and close, and transform fails outside that span.
 */
#include "formats/aac/aac_output_stage.h"

namespace {

std::unique_ptr<Stage> makeAacOutputStage(const ConvertParams& request,
                                          const StageSettings& settings) {
    return std::make_unique<AacOutputStage>(AacOptions::fromRequest(request), settings.outputFile);
}

}  // namespace

const OutputEntry kAacOutputEntry = {
    .type = SX_OUTPUT_AAC,
    .makeStage = makeAacOutputStage,
};

AacOutputStage::~AacOutputStage() {
    close();
}

HRESULT AacOutputStage::open(const WAVEFORMATEX*, const void*, uint32_t, DualString,
                             DualString outName, uint32_t, Stage* nextStage, int32_t) {
    position.store(0);
    outputName = outName;
    next = nextStage;
    writer_.emplace();
    // Zero channels, bits or kbps select a default, here 2 channels and 16 bits; the sample rate
    // is passed on unchanged.
    const HRESULT r = writer_->open(outputFile_, outputName, options_.sampleRate,
                                    options_.channels == 0 ? 2 : options_.channels,
                                    options_.bits == 0 ? 16 : options_.bits,
                                    options_.kbps == 0 ? AacOptions::kDefaultKbps : options_.kbps);
    if (failed(r)) {
        writer_.reset();
    }
    return r;
}

HRESULT AacOutputStage::transform(PcmBuffer& input, PcmBuffer&) {
    if (!writer_) {
        return E_UNEXPECTED;
    }
    const HRESULT r = writer_->write(input.data(), input.size());
    input.clear();
    return r;
}

HRESULT AacOutputStage::close() {
    if (!writer_) {
        return S_OK;
    }
    const HRESULT r = writer_->finish();
    // With the writer gone, the destructor's close does not finish the file twice.
    writer_.reset();
    return r;
}
