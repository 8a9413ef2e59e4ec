// The WAV stage: the converter in the middle of a chain, the stage that writes
// WAV files, and, opened without an input format, the source that reads WAV
// and AVI files.
//
// It takes audio in one format and delivers it in another: identical formats
// (or PCM records that differ only in derived fields) pass through; records
// with the same format tag go through the PcmConverter; other pairs through a
// codec stream (AcmStream). With an output file name it writes a WAV file:
// 44 bytes of header space at open, the data as it arrives, the header at
// close. Data that the 32-bit sizes of that header cannot hold makes the
// file an RF64 file at close: the data moves up to make room for the 64-bit
// sizes (once, for files of more than 4 GB only), which the readers of long
// recordings expect rather than sizes that say 0xFFFFFFFF.
//
// open() arguments used: inputFormat (null: source mode, reading inputName
// through the AVI file layer), outputFormat (a WAVEFORMATEX), bufferSize
// (the read size in source mode when the codec layer gives no block size),
// inputName (non-empty: run the source loop), outputName (non-empty: write
// this file), nextBlockSize, next, and extra: the ConvertParams flags, of
// which HighQualityResample (4) makes the PCM converter change rates with
// libsoxr. The dispatcher passes the job's flags there for the converter and
// the writer; other bits are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "encode/avi_source.h"
#include "encode/pcm_converter.h"
#include "platform/acm/acm_stream.h"
#include "platform/avifile/avi_file.h"
#include "util/file_wrapper.h"
#include "util/wave_header.h"

class WavStage : public Stage {
  public:
    WavStage() = default;
    ~WavStage() override;

    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Source mode: appends the next block of the stream to `buffer`.
    HRESULT produce(PcmBuffer& buffer) override;
    // A pass with nothing to give (the chain's last, draining pass) lets the
    // codec and the high-quality resampler release what they hold back.
    void beforePump(PcmBuffer& input) override;
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    // Writes `output` to the file once it holds a megabyte (the rest at
    // close); a short write fails with the system's error.
    HRESULT flush(PcmBuffer& output) override;
    // Releases everything; finishes the WAV file's header. Fails when the end
    // of the audio or the header could not be written. A second call does
    // nothing.
    HRESULT close() override;

    // The format record of a WAV or AVI file's first audio stream, at least
    // 18 bytes, its cbSize cut to the bytes the file holds; nullopt when the
    // file has none.
    static std::optional<FormatRecord> probeFormat(const DualString& inputName);
    // The first audio stream's duration and bit rate by its average byte rate.
    static InputDetails probeDetails(const DualString& inputName);

    bool formatsAreIdentical() const { return formatsIdentical_; }

    // The largest data a plain WAV header holds; more makes an RF64 file.
    // Tests make it small.
    uint64_t plainDataLimit = UINT32_MAX - (kWaveHeaderSize - 8);
    const PcmConversionState& conversionState() const { return conversion_.state(); }
    const WAVEFORMATEX* streamFormatRecord() const {
        return streamFormat_.empty() ? nullptr
                                     : reinterpret_cast<const WAVEFORMATEX*>(streamFormat_.data());
    }

  private:
    HRESULT openSource();
    HRESULT convertCodec(PcmBuffer& input, PcmBuffer& output, uint32_t flags);
    HRESULT finishConversion(PcmBuffer& output);
    // Writes all of `output` to the file and removes what was written.
    HRESULT writeOut(PcmBuffer& output);
    // Writes the header of the finished file: the plain one, or RF64.
    HRESULT finishHeader();
    // Moves the data up by the size of the ds64 chunk and writes the RF64
    // header in front of it.
    HRESULT widenToRf64(uint64_t dataBytes);
    const WAVEFORMATEX& inFormat() const {
        return *reinterpret_cast<const WAVEFORMATEX*>(streamFormat_.data());
    }
    const WAVEFORMATEX& outFormat() const {
        return *reinterpret_cast<const WAVEFORMATEX*>(outputFormat_.data());
    }

    // Source mode.
    AviSource source_;
    uint32_t readSize_ = kDefaultBufferSize;
    bool sourceEnded_ = false;

    std::unique_ptr<FileWrapper> outputFile_;
    uint8_t headerImage_[kWaveHeaderSize] = {};
    std::unique_ptr<AcmStream> acmStream_;
    std::unique_ptr<AcmStreamHeader> streamHeader_;
    // Owned copies of the two records, each at least sizeof(WAVEFORMATEX)
    // bytes; the sizes are those of the records themselves.
    std::vector<uint8_t> streamFormat_;
    size_t streamFormatSize_ = 0;
    std::vector<uint8_t> outputFormat_;
    size_t outputFormatSize_ = 0;
    bool formatsIdentical_ = false;
    bool samePcmTag_ = false;
    PcmConverter conversion_;
    // The codec stream was ended (END) with all its input.
    bool codecEnded_ = false;
    // What the codec and the resampler held back has been released.
    bool finished_ = false;
    // A failure while releasing it in beforePump, reported by the next call.
    HRESULT heldFailure_ = S_OK;
};

// Input type 1 (WAV and whatever the AVI file layer reads) and output type 1.
extern const InputEntry kWavInputEntry;
extern const OutputEntry kWavOutputEntry;
