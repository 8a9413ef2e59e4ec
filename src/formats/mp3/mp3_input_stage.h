// The source stage for MPEG audio files: reads the file from its first frame
// in blocks, decodes each block and hands the 16-bit PCM to the next stage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/piece_runner.h"
#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/mp3/mp3_pieces.h"
#include "formats/mp3/mp3_stream_info.h"
#include "formats/mp3/mpeg_decoder.h"
#include "util/file_reader.h"
#include "util/file_wrapper.h"

class Mp3InputStage : public Stage {
  public:
    // The size of one decoding pull into the output buffer.
    static constexpr uint32_t kPullSize = 8192;
    // The most PCM one produce() hands on from the pieces' decoders.
    static constexpr size_t kPieceHandOn = 65536;

    Mp3InputStage() = default;
    ~Mp3InputStage() override;

    // Uses: outputFormat (a WAVEFORMATEX: its nChannels and nSamplesPerSec
    // become the declared 16-bit PCM), bufferSize (the read size), inputName,
    // nextBlockSize and next. Runs the whole conversion. Fails when the file
    // cannot be opened, holds no valid frame header, or the decoder cannot
    // be created; otherwise returns the first failing pump status, else 0.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Appends up to one read of raw file bytes; kEndOfData at the end of the
    // file or once cancelled (after committing what was read).
    HRESULT produce(PcmBuffer& buffer) override;
    // Queues all of `input` in the decoder (input is left empty) and appends
    // every frame that decodes to `output`. A decoding error stops this call,
    // not the conversion.
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    // The chain's last pass: the frames the decoder still holds at the end
    // of the file.
    void beforePump(PcmBuffer& input) override;
    // Releases the file and the format.
    HRESULT close() override;

    // The PCM this stage declares and delivers.
    const WAVEFORMATEX& declaredFormat() const { return outputFormat_; }
    const Mp3StreamInfo& streamInfo() const { return streamInfo_; }
    uint64_t bytesRead() const { return bytesRead_; }

  private:
    // Appends every frame the decoder can give now.
    HRESULT pullFrames(PcmBuffer& out);
    // With more than one thread and a stream that allows it, the pieces'
    // decoders start (else the stage decodes on its own thread).
    void startPieces();
    // produce() while the pieces' decoders run: the next part of their PCM.
    HRESULT producePieces(PcmBuffer& buffer);

    std::optional<FileWrapper> inputFile_;  // empty while the stage has no input
    std::optional<FileReader> reader_;      // inputFile_ from its first frame on
    WAVEFORMATEX outputFormat_{};
    uint64_t bytesRead_ = 0;
    bool endOfFile_ = false;
    bool decodedAny_ = false;  // some frame gave PCM
    MpegDecoder decoder_;
    Mp3StreamInfo streamInfo_;
    std::optional<Mp3Pieces> pieces_;
    std::unique_ptr<PieceRunner> runner_;
    std::vector<uint8_t> piece_;  // PCM of the piece being handed on
    size_t pieceOffset_ = 0;
    uint64_t pcmOffset_ = 0;  // bytes of the pieces' PCM handed on or cut
};

// The probe of MP3 input: a record with wFormatTag 0x50, nChannels the MPEG
// channel mode (0 stereo, 1 joint, 2 dual, 3 mono), nSamplesPerSec the rate
// and nAvgBytesPerSec the bit rate in kbit/s times 128; nullopt when no
// stream starts in the file.
std::optional<FormatRecord> probeMp3Input(const DualString& inputName);

// The duration (from a Xing or VBRI frame count, else from the size and the
// bit rate) and the bit rate of an MP3 file.
InputDetails probeMp3Details(const DualString& inputName);

// Input type 2.
extern const InputEntry kMp3InputEntry;
