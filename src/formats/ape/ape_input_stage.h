// The source stage of APE files: each pump pulls the next 1024 blocks out of
// the decompressor; produce only reports the position and the end.
#pragma once

#include <memory>
#include <optional>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/ape/ape_decompress.h"

class ApeInputStage : public Stage {
  public:
    ~ApeInputStage() override;

    // outputFormat: the PCM to deliver (a WAVEFORMATEX), which must be the
    // file's own format: its block align must equal the file's. bufferSize
    // becomes the block size. inputName: the APE file. Runs the conversion;
    // returns a negative status when the file cannot be opened as APE, its
    // format is not the declared one, no frame of it decodes, or a pump
    // failed, else 0.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Waits while paused; sets the position; kEndOfData once cancelled or at
    // the end. The buffer stays empty.
    HRESULT produce(PcmBuffer& buffer) override;
    // Decodes up to 1024 blocks into `output`; `input` is not used.
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    HRESULT close() override;

  private:
    std::unique_ptr<IAPEDecompress> decoder_;
    WAVEFORMATEX outputFormat_{};
    bool endOfData_ = false;
    bool delivered_ = false;  // some audio was decoded
};

// The format of an APE file: tag 7, its channels, rate, average bit rate
// (kbit/s, as the decompressor reports it) and bits per sample; nullopt when
// the file cannot be opened as APE.
std::optional<FormatRecord> probeApeFormat(const DualString& inputName);

// The length and the average bit rate (kbit/s) the decompressor reports.
InputDetails probeApeDetails(const DualString& inputName);

extern const InputEntry kApeInputEntry;
