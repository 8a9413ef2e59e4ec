// The output stage of FLAC files: libFLAC encodes the PCM at the request's
// level into the file, with the MD5 signature, a seek table filled in when
// the stream ends, and padding for the tags written after it.
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "util/file_wrapper.h"
#include "util/writer_file.h"

// The FLAC output's options out of a request.
// The PCM it encodes is the chain's target, given to open.
struct FlacOptions {
    uint32_t level = 5;  // compression level, 0 to 8

    // The format block's nAvgBytesPerSec is the compression level, as APE's.
    static FlacOptions fromRequest(const ConvertParams& request) {
        return {request.format.nAvgBytesPerSec};
    }
};

class FlacOutputStage : public Stage {
  public:
    // outputFile: the open file an open with an output name writes (not
    // owned); null: the stage creates its output name.
    explicit FlacOutputStage(const FlacOptions& options, FileWrapper* outputFile = nullptr);
    ~FlacOutputStage() override;

    // inputFormat: the PCM that arrives (8 to 32 bits, 1 to 8 channels).
    // outputName: the FLAC file to create. SX_E_UNSUPPORTED_OUTPUT for a
    // level, width, rate or channel count FLAC does not take.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Encodes the whole frames of `input`.
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    // Finishes the stream: STREAMINFO with the length and MD5 signature, and
    // the seek table.
    HRESULT close() override;

  private:
    static FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder*,
                                                        const FLAC__byte buffer[], size_t bytes,
                                                        uint32_t samples, uint32_t frame,
                                                        void* self);
    static FLAC__StreamEncoderSeekStatus seekCallback(const FLAC__StreamEncoder*,
                                                      FLAC__uint64 offset, void* self);
    static FLAC__StreamEncoderTellStatus tellCallback(const FLAC__StreamEncoder*,
                                                      FLAC__uint64* offset, void* self);
    // Replaces the placeholders of the seek table by points spread over the stream.
    HRESULT writeSeekTable();

    struct Release {
        void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
    };
    struct Frame {
        uint64_t sample;  // its first sample
        uint64_t offset;  // of its first byte, from the end of the metadata
        uint32_t samples;
    };

    FlacOptions options_;
    FileWrapper* outputFile_;
    WriterFile file_;
    std::vector<uint8_t> header_;  // the bytes before the first frame, as first written
    std::unique_ptr<FLAC__StreamEncoder, Release> encoder_;
    std::vector<FLAC__StreamMetadata*> metadata_;
    uint16_t channels_ = 2;
    uint16_t bits_ = 16;
    uint32_t rate_ = 44100;
    std::vector<FLAC__int32> samples_;
    std::vector<Frame> frames_;
    uint64_t written_ = 0;  // bytes of the file
    uint64_t samplesIn_ = 0;
    HRESULT writeError_ = S_OK;
};

extern const OutputEntry kFlacOutputEntry;
