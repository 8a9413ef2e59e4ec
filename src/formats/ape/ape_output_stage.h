// The output stage of APE files: copies PCM into the compressor's own buffer,
// which compresses and writes whole frames; close finishes the file.
#pragma once

#include <memory>

#include "convert/stage.h"
#include "convert/stage_settings.h"
#include "convert/type_registry.h"
#include "formats/ape/ape_compress.h"

class ApeOutputStage : public Stage {
  public:
    // The file takes the settings' channels (0 means two, as the PCM the
    // chain delivers has), sampleRate and bitsPerSample (0 means 16), and is
    // compressed at apeLevel, on the stage's threads.
    explicit ApeOutputStage(const StageSettings& settings);
    ~ApeOutputStage() override;

    // outputFormat: not read (the chain passes the request's format block).
    // outputName: the APE file to create. Returns a negative status when the
    // compressor cannot start (bad format or level, file not creatable).
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Moves as much of `input` into the compressor as it takes; fails when the
    // compressor could not write.
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    // Finishes the file with the audio received, also after a cancel; fails
    // when the file could not be completed.
    HRESULT close() override;

  private:
    // The status of a compressor result; a file error as the file call's code.
    HRESULT status(int result) const;

    StageSettings settings_;
    std::unique_ptr<IAPECompress> compressor_;
};

// Compressor results as statuses: APE_SUCCESS is S_OK, every error negative;
// settings the compressor does not take are SX_E_UNSUPPORTED_OUTPUT.
HRESULT apeStatus(int result);

extern const OutputEntry kApeOutputEntry;
