// The source stage for Ogg Opus files: decodes with opusfile to signed 16-bit
// little-endian PCM at 48 kHz, the pre-skip and the end trimming applied, and
// pushes it down the chain.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "util/file_reader.h"
#include "util/file_wrapper.h"

struct OggOpusFile;

class OpusInputStage : public Stage {
  public:
    OpusInputStage();
    ~OpusInputStage() override;

    // outputFormat: the PCM the probe declared (48 kHz, 16 bits, the first
    //   link's channels). inputName: the Ogg Opus file. Runs the whole
    //   conversion. Returns 0 when the input was read to its end or the job
    //   was cancelled; a negative status when the file is no Ogg Opus file,
    //   a read fails, the audio is damaged, or a later stage fails.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // One decode: whole frames, channels in WAVE order; links of another
    // channel count are mixed to the declared one.
    HRESULT produce(PcmBuffer& buffer) override;
    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override;
    HRESULT close() override;

  private:
    std::unique_ptr<FileWrapper> file_;
    std::unique_ptr<FileReader> reader_;
    OggOpusFile* opus_ = nullptr;
    WAVEFORMATEX format_{};
    // Links of other layouts than the declared stereo: opusfile mixes all.
    bool mixToStereo_ = false;
    std::vector<int16_t> scratch_;
    uint64_t samples_ = 0;  // per channel, handed on
};

// The input format of an Ogg Opus file: tag 0x704F, 48000 Hz, 16 bits, the
// first link's channels (two for links of several layouts), the average bit
// rate; none when opusfile cannot open it.
std::optional<FormatRecord> probeOpusInput(const DualString& inputName);
// The duration from the trimmed sample count and the average bit rate.
InputDetails probeOpusDetails(const DualString& inputName);
// An Ogg page whose first packet is an Opus identification header.
bool isOggOpus(const uint8_t* head, size_t size, bool afterId3);

// Input type 7.
extern const InputEntry kOpusInputEntry;
