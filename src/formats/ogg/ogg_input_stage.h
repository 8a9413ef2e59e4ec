// The source stage for Ogg Vorbis files: decodes with vorbisfile to signed
// 16-bit little-endian PCM and pushes it down the chain.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/piece_runner.h"
#include "convert/stage.h"
#include "convert/type_registry.h"
#include "util/file_reader.h"
#include "util/file_wrapper.h"

struct OggVorbis_File;

class OggInputStage : public Stage {
  public:
    OggInputStage();
    ~OggInputStage() override;

    // outputFormat: a WAVEFORMATEX whose channel count and rate the PCM is
    //   declared with (null or zero fields: the first link's own); the PCM is
    //   always 16-bit. bufferSize: the most bytes one read delivers. inputName:
    //   the Ogg Vorbis file. next: the stage that receives the PCM.
    // Runs the whole conversion. Returns 0 when the input was read to its end
    // or the job was cancelled; a negative status when the file cannot be
    // opened as Ogg Vorbis (nothing is produced), holds no audio at all, a
    // read of the file fails, or a later stage fails. The first Vorbis
    // stream is decoded, also when a stream of another kind comes first.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // One read of at most blockSize bytes: whole frames, channels in WAVE
    // order. Every link of a chained file is delivered with the declared
    // channel count; holes in the data are skipped.
    HRESULT produce(PcmBuffer& buffer) override;
    // Moves all of input to the end of out.
    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override;
    // Releases the decoder and the file.
    HRESULT close() override;

    // The PCM the stage declares; valid after open.
    const WAVEFORMATEX& outputFormat() const { return outputFormat_; }

  private:
    HRESULT openInput();
    // Decodes once into buffer; returns the bytes committed, 0 at the end of
    // the stream (or when no memory could be had), or a vorbisfile error.
    long readOnce(PcmBuffer& buffer);
    // Puts `frames` frames of a link with `linkChannels` channels, in Vorbis
    // order at `from`, into `to` with the declared channel count in WAVE order.
    void remap(const int16_t* from, uint32_t frames, uint32_t linkChannels, int16_t* to) const;
    // With more than one thread and a file that allows it, the pieces'
    // decoders start (else the stage decodes on its own thread).
    void startPieces();
    // produce() while the pieces' decoders run: the next part of their PCM.
    long readPieces(PcmBuffer& buffer);

    std::unique_ptr<FileWrapper> oggFile_;
    std::unique_ptr<FileReader> oggReader_;  // oggFile_, for vorbisfile's callbacks
    std::unique_ptr<OggVorbis_File> vorbisFile_;
    bool inputOpen_ = false;
    int currentSection_ = 0;
    WAVEFORMATEX outputFormat_{};
    // Every link has the declared channel count: reads go straight into the
    // buffer.
    bool directRead_ = true;
    std::vector<int16_t> scratch_;
    uint32_t failedReads_ = 0;
    bool deliveredAudio_ = false;
    std::unique_ptr<PieceRunner> runner_;
    int64_t pieceSamples_ = 0;    // samples per channel in one piece
    std::vector<uint8_t> piece_;  // PCM of the piece being handed on
    size_t pieceOffset_ = 0;
    uint64_t samplesHandedOn_ = 0;  // by the pieces' decoders
};

// The input format of an Ogg Vorbis file from OggStreamInfo: tag 0x674F, the
// first link's channels and rate, the average bit rate in bits per second.
// None when the file holds no Vorbis stream.
std::optional<FormatRecord> probeOggInput(const DualString& inputName);

// Input type 4.
// The duration from the last granule position (else as the stream
// properties estimate it) and the average bit rate.
InputDetails probeOggDetails(const DualString& inputName);

extern const InputEntry kOggInputEntry;
