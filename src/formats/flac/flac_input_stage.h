// The source stage of FLAC files, native or in Ogg: libFLAC decodes frame by
// frame into PCM of the file's own width (rounded up to whole bytes), and a
// damaged frame or a wrong MD5 signature fails the conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "convert/stage.h"
#include "convert/type_registry.h"

class FlacDecoder;

class FlacInputStage : public Stage {
  public:
    FlacInputStage();
    ~FlacInputStage() override;

    // outputFormat: the PCM to deliver, which must be the probe's. Runs the
    // conversion; SX_E_BAD_INPUT when the file is no FLAC, is damaged or
    // holds no audio.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    HRESULT produce(PcmBuffer& buffer) override;
    // Decodes the next frames into `output`; `input` is not used.
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    HRESULT close() override;

  private:
    std::unique_ptr<FlacDecoder> decoder_;
    bool endOfData_ = false;
};

// The format of a FLAC file: tag SX_OUTPUT_FLAC, its channels, rate, average
// bytes per second and the bits of the PCM delivered; nullopt when it is none.
std::optional<FormatRecord> probeFlacFormat(const DualString& inputName);
InputDetails probeFlacDetails(const DualString& inputName);

extern const InputEntry kFlacInputEntry;
