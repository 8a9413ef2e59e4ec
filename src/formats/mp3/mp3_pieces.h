// An MPEG audio stream cut into pieces of whole frames for decoding on
// several threads with the PCM of one decoder. Each piece's decoder starts
// some frames early (enough to fill the bit reservoir of the frame before the
// piece, and at the same phase of the synthesis filter's ring as one decoder
// has there) and drops the PCM of that lead-in; the samples a LAME tag marks
// as delay and padding are cut from the joined PCM.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/piece_runner.h"
#include "formats/mp3/mp3_stream_info.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"

class Mp3Pieces {
  public:
    // Frames in one piece.
    static constexpr size_t kPieceFrames = 192;

    // Reads every frame header of the stream from info.firstFrameOffset.
    // None (decode on one thread) unless the frames follow one another with
    // nothing between them, all of one version, layer, rate and channel
    // count, the PCM comes out at the stream's rate, a LAME tag's frame count
    // (when it gives delay and padding) matches the frames, and there are
    // at least two pieces. Mono Layer III of MPEG 2 and 2.5 decodes on one
    // thread too.
    static std::optional<Mp3Pieces> plan(FileWrapper& file, const Mp3StreamInfo& info,
                                         uint32_t outputRate, uint16_t outputChannels);

    size_t count() const { return (frames() + kPieceFrames - 1) / kPieceFrames; }
    // A decoder for the pieces, reading the named file on its own.
    std::unique_ptr<PieceDecoder> makeDecoder(const DualString& name) const;
    // Bytes of the stream up to the end of the piece.
    uint64_t bytesThrough(size_t piece) const;
    // The PCM bytes of one decoder that come before the first kept one and
    // the count kept (all when no LAME tag tells of delay and padding).
    uint64_t trimBegin() const { return trimBegin_; }
    std::optional<uint64_t> keptBytes() const { return kept_; }
    // The first frame of the decoder of the piece (before it, the lead-in).
    size_t leadStart(size_t piece) const;

  private:
    class Decoder;
    size_t frames() const { return offsets_.size() - 1; }

    std::vector<uint64_t> offsets_;   // each frame's offset, then the end of the last
    std::vector<uint32_t> mainData_;  // each frame's main data bytes (Layer III)
    uint64_t fileEnd_ = 0;
    uint32_t rate_ = 0;
    uint16_t channels_ = 0;
    uint32_t frameBytes_ = 0;  // PCM bytes of one frame
    uint8_t layer_ = 0;
    uint32_t reservoir_ = 0;  // the farthest main_data_begin reaches back
    size_t period_ = 1;       // frames after which the synthesis ring is where it was
    size_t firstAudio_ = 0;   // 1 when the first frame is the encoder's tag
    uint64_t trimBegin_ = 0;
    std::optional<uint64_t> kept_;
};
