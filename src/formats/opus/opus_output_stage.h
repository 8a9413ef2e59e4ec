// The output stage for Ogg Opus files: encodes 48 kHz PCM (the chain's
// converter resamples to it) with libopusenc, which records the pre-skip and
// the end trimming, so that a decoder gives exactly the samples that came in,
// straight into the output file.
#pragma once

#include <cstdint>
#include <memory>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "util/file_wrapper.h"
#include "util/writer_file.h"

struct OggOpusEnc;

// The Opus output's options out of a request, read as the Ogg Vorbis output
// reads its own: the bit rate in bits per second, else the quality number
// of the format block's nAvgBytesPerSec.
struct OpusOptions {
    uint16_t channels = 0;  // 0: two
    uint32_t quality = 0;   // quality number, used when bitrate is 0
    uint32_t bitrate = 0;   // bits per second; 0: quality mode

    static OpusOptions fromRequest(const ConvertParams& request) {
        return {request.format.nChannels, request.format.nAvgBytesPerSec, request.bitrate};
    }
    // The bit rate the encoder is set to: the request's, else one of the
    // quality number (as Vorbis scales it, 0 the lowest, 9 the highest:
    // 32 to 176 kbit/s for two channels, in proportion for others).
    uint32_t encoderBitrate() const;
};

class OpusOutputStage : public Stage {
  public:
    // outputFile: the file the conversion created for the output (not
    // owned); null: the stage opens its output name.
    OpusOutputStage(const OpusOptions& options, FileWrapper* outputFile);
    // Ends the stream when the job did not; when that fails, an incomplete
    // output file of the stage's own is removed.
    ~OpusOutputStage() override;

    // inputFormat: integer PCM of 8, 16, 24 or 32 bits at 48000 Hz with the
    // options' channel count, channels in WAVE order. outputName: the file to
    // create. Fails when the file cannot be created or the encoder refuses
    // the settings.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Encodes the whole frames of input; a partial frame stays for the next call.
    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override;
    // Drains the encoder (the last page ends the stream) and closes the file.
    HRESULT close() override;

  private:
    static int writeCallback(void* stage, const unsigned char* data, int32_t length);
    static int closeCallback(void* stage);
    // Drains the encoder (the last page ends the stream); the write status.
    HRESULT endStream();
    void release();

    OpusOptions options_;
    FileWrapper* outputFile_ = nullptr;
    WAVEFORMATEX streamFormat_{};
    WriterFile outputHandle_;
    OggOpusEnc* encoder_ = nullptr;
    std::unique_ptr<float[]> samples_;
    HRESULT writeStatus_ = S_OK;
};

// Output type 0x704F.
extern const OutputEntry kOpusOutputEntry;
