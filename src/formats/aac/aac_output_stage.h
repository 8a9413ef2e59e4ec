// The output stage of M4A files: AAC through M4aWriter.
#pragma once

#include <optional>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/aac/m4a_writer.h"

// The AAC output's options out of a request.
struct AacOptions {
    static constexpr uint32_t kDefaultKbps = 128;
    uint16_t channels = 0;    // 0: two
    uint32_t sampleRate = 0;  // Hz
    uint16_t bits = 0;        // of the PCM that arrives; 0: 16
    uint32_t kbps = 0;        // 0: kDefaultKbps

    // The format block's nAvgBytesPerSec is the bit rate in kbit/s, as for WMA.
    static AacOptions fromRequest(const ConvertParams& request) {
        return {request.format.nChannels, request.format.nSamplesPerSec,
                request.format.wBitsPerSample, request.format.nAvgBytesPerSec};
    }
};

class AacOutputStage : public Stage {
  public:
    // outputFile: the open file the stage writes (not owned); null: it opens
    // the output name itself.
    explicit AacOutputStage(const AacOptions& options, FileWrapper* outputFile = nullptr)
        : options_(options), outputFile_(outputFile) {}
    ~AacOutputStage() override;

    // outputName: the M4A file to create. Fails when the encoder or the
    // file cannot be set up.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    // Finishes the file with the audio received; fails when it could not be
    // completed.
    HRESULT close() override;

  private:
    AacOptions options_;
    FileWrapper* const outputFile_;
    std::optional<M4aWriter> writer_;
};

// Output type 0xFF.
extern const OutputEntry kAacOutputEntry;
