// The source stage of M4A files: each pump decodes the next frame of the
// AAC or ALAC track; produce only reports the position and the end.
#pragma once

#include <optional>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/aac/m4a_reader.h"

class AacInputStage : public Stage {
  public:
    ~AacInputStage() override;

    // outputFormat: the PCM to deliver, whose block align must be the
    // file's. inputName: the M4A file. Runs the conversion; returns a
    // negative status when the file cannot be opened, no audio decodes or it
    // fails to decode on the way, else 0.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    HRESULT produce(PcmBuffer& buffer) override;
    // Decodes one frame into `output`; `input` is not used.
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    HRESULT close() override;

  private:
    std::optional<M4aReader> reader_;
    bool endOfData_ = false;
};

// The format of an M4A file: tag 0xFF, its channels, rate, bit rate
// (kbit/s) and the bits of the PCM it decodes to; nullopt when it holds no
// AAC or ALAC track that opens.
std::optional<FormatRecord> probeAacFormat(const DualString& inputName);
InputDetails probeAacDetails(const DualString& inputName);

extern const InputEntry kAacInputEntry;
