// The WAV stage: the converter in the middle of a chain, the stage that writes
// WAV files, and, opened without an input format, the source that reads WAV
// and AVI files.
//
// It takes audio in one format and delivers it in another through a
// FormatConverter, and with an output file name writes what it delivers
// through a WavFileWriter; in source mode an AviSource reads the file.
//
// open() arguments used: inputFormat (null: source mode, reading inputName
// through the AVI file layer), outputFormat (a WAVEFORMATEX), bufferSize
// (the read size in source mode when the codec layer gives no block size),
// inputName (non-empty: run the source loop), outputName (non-empty: write
// this file), nextBlockSize and next. Its options (WavOptions) come with its
// construction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/avi_source.h"
#include "convert/format_converter.h"
#include "convert/pcm_gain.h"
#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/wav/wav_file_writer.h"

// The WAV output's options out of a request.
struct WavOptions {
    // Rates are changed with libsoxr (HighQualityResample).
    bool highQualityResample = false;
    // dB applied to the PCM before it is converted (converter and writer).
    double gainDb = 0;

    static WavOptions fromRequest(const ConvertParams& request, double gainDb = 0) {
        return {(request.flags & HighQualityResample) != 0, gainDb};
    }
};

class WavStage : public Stage {
  public:
    // outputFile: the open file that an open with an output name writes (not
    // owned); null: the stage opens the name itself.
    explicit WavStage(const WavOptions& options = {}, FileWrapper* outputFile = nullptr)
        : options_(options), outputFile_(outputFile) {}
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

  private:
    HRESULT openSource();

    WavOptions options_;

    // Source mode.
    AviSource source_;
    uint32_t readSize_ = kDefaultBufferSize;

    FormatConverter converter_;
    // The gain on the arriving PCM, and the scaled frames the converter has
    // not taken yet.
    PcmGain gain_;
    PcmBuffer gained_;
    FileWrapper* const outputFile_;
    WavFileWriter writer_;
    // A failure of the converter's finish in beforePump, reported by the next
    // call.
    HRESULT heldFailure_ = S_OK;
};

// Input type 1 (WAV and whatever the AVI file layer reads), output type 1
// (PCM) and output type 3 (IEEE float): the stage's entries of the WAV format
// (formats/wav/wav_format.h).
extern const InputEntry kWavInputEntry;
extern const OutputEntry kWavOutputEntry;
extern const OutputEntry kWavFloatOutputEntry;
