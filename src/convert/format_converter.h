// Turns audio in one WAVEFORMATEX format into another, as the WAV stage
// delivers it: identical formats (or PCM records that differ only in derived
// fields) pass through; records with the same format tag go through the
// PcmConverter; other pairs through a codec stream (AcmStream), which takes
// whole blocks. At the end of the data, finish() releases what the codec and
// the resampler hold back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/pcm_buffer.h"
#include "convert/pcm_converter.h"
#include "platform/acm/acm_stream.h"
#include "sxconvert.h"
#include "util/hresult.h"

class FormatConverter {
  public:
    // The bytes of a record that count: cbSize + 18, or 18 for PCM, whose
    // record has no extra bytes whatever cbSize says.
    static size_t recordSize(const WAVEFORMATEX& record);

    // Sets up the conversion from the source record (sourceSize bytes) to the
    // target record; both are copied. bufferSize: the output one codec block
    // may give, shrunk by the ratio of the byte rates when the target is
    // slower. A codec stream that cannot be opened or sized leaves
    // blockSize() 0 and fails the first codec conversion instead. Fails with
    // acmResult(ACMERR_NOTPOSSIBLE) for same-tag records whose samples the
    // PcmConverter cannot read; highQuality makes it change rates with
    // libsoxr.
    HRESULT open(const void* source, size_t sourceSize, const void* target, size_t targetSize,
                 uint32_t bufferSize, bool highQuality);
    // Releases the codec stream.
    void close();

    // Input bytes that one codec conversion takes; 0: any amount.
    uint32_t blockSize() const { return blockSize_; }
    bool passesThrough() const { return passThrough_; }

    // Converts input into output and removes what it used from input; a
    // codec leaves in input what it did not take. firstPass: the conversions
    // of the chain's first pass after open, which start the codec stream. A
    // codec conversion of other than blockSize() bytes ends its stream.
    // Fails when the codec fails (output and input left as they were) or
    // memory is short.
    HRESULT convert(PcmBuffer& input, PcmBuffer& output, bool firstPass);
    // After the last input: appends what the codec and the resampler still
    // hold. Once; after more input, once again.
    HRESULT finish(PcmBuffer& output);

  private:
    HRESULT convertCodec(PcmBuffer& input, PcmBuffer& output, uint32_t flags);
    const WAVEFORMATEX& sourceFormat() const {
        return *reinterpret_cast<const WAVEFORMATEX*>(source_.data());
    }
    const WAVEFORMATEX& targetFormat() const {
        return *reinterpret_cast<const WAVEFORMATEX*>(target_.data());
    }

    // Owned copies of the two records, each at least sizeof(WAVEFORMATEX)
    // bytes; the sizes are those of the records themselves.
    std::vector<uint8_t> source_;
    size_t sourceSize_ = 0;
    std::vector<uint8_t> target_;
    size_t targetSize_ = 0;
    uint32_t blockSize_ = 0;
    bool passThrough_ = false;
    // The bytes of one frame the pass-through moves whole (0: any bytes).
    uint32_t passFrameBytes_ = 0;
    bool samePcmTag_ = false;
    PcmConverter pcm_;
    std::unique_ptr<AcmStream> acmStream_;
    std::unique_ptr<AcmStreamHeader> streamHeader_;
    // The codec stream was ended (END) with all its input.
    bool codecEnded_ = false;
    // What the codec and the resampler held back has been released.
    bool finished_ = false;
};
