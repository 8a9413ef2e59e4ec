// The output stage of APE files: copies PCM into the compressor's own buffer,
// which compresses and writes whole frames; close finishes the file.
#pragma once

#include <memory>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/ape/ape_compress.h"

// The APE output's options out of a request.
struct ApeOptions {
    uint16_t channels = 0;       // 0: two
    uint32_t sampleRate = 0;     // Hz
    uint16_t bitsPerSample = 0;  // 0: 16
    uint32_t level = 0;          // compression level

    // The format block's nAvgBytesPerSec is the compression level.
    static ApeOptions fromRequest(const ConvertParams& request) {
        return {request.format.nChannels, request.format.nSamplesPerSec,
                request.format.wBitsPerSample, request.format.nAvgBytesPerSec};
    }
};

class ApeOutputStage : public Stage {
  public:
    // The file takes the options' channels (0 means two, as the PCM the
    // chain delivers has), sampleRate and bitsPerSample (0 means 16), and is
    // compressed at level, on the stage's threads.
    // outputFile: the open file the stage writes (not owned); null: it opens
    // the output name itself.
    explicit ApeOutputStage(const ApeOptions& options, FileWrapper* outputFile = nullptr);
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

    ApeOptions options_;
    FileWrapper* const outputFile_;
    std::unique_ptr<IAPECompress> compressor_;
};

// Compressor results as statuses: APE_SUCCESS is S_OK, every error negative;
// settings the compressor does not take are SX_E_UNSUPPORTED_OUTPUT.
HRESULT apeStatus(int result);

extern const OutputEntry kApeOutputEntry;
