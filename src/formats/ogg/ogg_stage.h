// The output stage for Ogg Vorbis files: encodes PCM with libvorbis and
// writes the Ogg pages with libogg straight into the output file.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <memory>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "util/file_wrapper.h"
#include "util/writer_file.h"

// The Vorbis quality (-0.1 to 1.0) of a request's quality number: scaled by
// 0.1 until below 1, then 0.1 added, in 32-bit float arithmetic (0 gives 0.1,
// 5 gives 0.6, 10 gives 0.2, 45 gives 0.55).
float vorbisQuality(uint32_t qualityNumber);

// One sample of a little-endian integer PCM frame of 8, 16, 24 or 32 bits as
// a float in [-1, 1).
float pcmSampleAsFloat(const uint8_t* p, uint32_t bits);

// A serial number for a new stream, within 0..32767: streams written one
// after another by a process never share one, and rand() is left alone.
int nextOggSerialNumber();

// The Ogg Vorbis output's options out of a request.
struct OggOptions {
    uint16_t channels = 0;    // 0: two
    uint32_t sampleRate = 0;  // Hz
    uint32_t quality = 0;     // quality number, used when bitrate is 0
    uint32_t bitrate = 0;     // nominal bits per second; 0: quality mode
    uint32_t minBitrate = 0;  // 0: none
    uint32_t maxBitrate = 0;  // 0: none

    // The format block's nAvgBytesPerSec is the quality number.
    static OggOptions fromRequest(const ConvertParams& request) {
        return {request.format.nChannels,       request.format.nSamplesPerSec,
                request.format.nAvgBytesPerSec, request.bitrate,
                request.oggMinBitrate,          request.oggMaxBitrate};
    }
};

class OggStage : public Stage {
  public:
    // outputFile: the open file the stage writes (not owned); null: it opens
    // the output name itself.
    explicit OggStage(const OggOptions& options, FileWrapper* outputFile = nullptr);
    // Runs close() when the job did not; when that fails, the incomplete
    // output file is removed.
    ~OggStage() override;

    // inputFormat: the PCM that will arrive: integer PCM of 8, 16, 24 or 32
    //   bits with the encoder's rate and channel count, channels in WAVE order.
    // outputFormat: not read (the chain passes the request's format block).
    // outputName: the file to create. Sets the encoder up (managed bit rate
    // when the request names one, else quality mode) and writes the header
    // pages. Returns 0, or a negative status when the file cannot be created,
    // libvorbis refuses the set-up, the input does not match it, or a write
    // fails.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Encodes every whole frame of input and writes each page that becomes
    // complete; a partial frame stays in input for the next call. out is not
    // used. Fails when a page cannot be written.
    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override;
    // Tells the encoder the input has ended, writes the remaining pages up to
    // and including the end-of-stream page, closes the file and releases the
    // encoder. Fails when a page could not be written, now or before.
    HRESULT close() override;

    // The serial number of the stream written; valid after open.
    int serialNumber() const { return serial_; }

  private:
    // Takes the packets the encoder has ready and writes the pages they fill.
    HRESULT drainEncoder();
    HRESULT writePage(const ogg_page& page);
    void release();
    // Ends the stream: the encoder's last blocks and the end-of-stream page
    // are written. Returns the first write failure.
    HRESULT endStream();

    WAVEFORMATEX streamFormat_{};
    OggOptions options_;
    FileWrapper* const outputFile_;  // given; null: outputName is opened
    WriterFile outputHandle_;
    ogg_stream_state oggStream_{};
    ogg_page oggPage_{};
    ogg_packet oggPacket_{};
    vorbis_info vorbisInfo_{};
    vorbis_comment vorbisComment_{};
    vorbis_dsp_state dspState_{};
    vorbis_block vorbisBlock_{};
    bool infoReady_ = false;
    bool encoderReady_ = false;
    bool streamReady_ = false;
    bool endWritten_ = false;
    HRESULT writeStatus_ = S_OK;
    int serial_ = 0;
    uint32_t encoderChannels_ = 0;
};

// Output type 0x674F.
extern const OutputEntry kOggOutputEntry;
