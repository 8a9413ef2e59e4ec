// The output stage of Windows Media Audio files: builds a one-stream profile
// around the installed codec format that matches the requested bit rate,
// rate and channels, and hands the 16-bit PCM it receives to the writer as
// timed samples.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/avi_source.h"
#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/wma/wma_writer.h"
#include "platform/wmsdk/wm_profile.h"

// The Windows Media output's options out of a request.
struct WmaOptions {
    uint16_t channels = 0;    // 0: two
    uint32_t sampleRate = 0;  // Hz
    uint32_t kbps = 0;        // bit rate

    // The format block's nAvgBytesPerSec is the bit rate in kbit/s.
    static WmaOptions fromRequest(const ConvertParams& request) {
        return {request.format.nChannels, request.format.nSamplesPerSec,
                request.format.nAvgBytesPerSec};
    }
};

class WmaStage : public Stage {
  public:
    // The profile's name, its stream's name and its connection name.
    static constexpr const char16_t* kProfileName = u"Custom Profile";
    static constexpr const char16_t* kStreamName = u"Audio Stream";
    static constexpr const char16_t* kConnectionName = u"Audio";

    // The profile asks for the options' kbps, sampleRate and channels (0: two).
    // outputFile: the open file the writer writes (not owned); null: it
    // creates the output name itself.
    explicit WmaStage(const WmaOptions& options, FileWrapper* outputFile = nullptr);
    ~WmaStage() override;

    // inputFormat: the PCM to arrive (taken as 16-bit PCM of its rate and
    //   channels); null: source mode, reading inputName, a WAV or AVI file.
    // outputFormat: not read (the chain passes the request's format block).
    // bufferSize: the block size; a transform of fewer bytes is the last.
    // outputName: the file; empty: no writer, and what arrives is dropped.
    // Fails with 0xC00D0BC2 when no installed format matches (nothing is
    // created or shown), else with the writer's set-up failure.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Source mode: appends the next block of the file to buffer.
    HRESULT produce(PcmBuffer& buffer) override;
    // Writes all of input as one sample; fewer bytes than blockSize end the
    // writing. Without a writer, or after the writing ended, the input is
    // dropped and 0 returned.
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    HRESULT flush(PcmBuffer& output) override;
    // Ends the writing when no short sample did and releases everything;
    // fails when the file could not be completed. A second call does nothing.
    HRESULT close() override;

    const WmaWriter* writer() const { return writer_.get(); }
    const WmProfile* profile() const { return profile_.get(); }

  private:
    HRESULT buildProfile(uint32_t bitrate, uint32_t rate, uint32_t channels);

    AviSource source_;
    std::vector<uint8_t> streamFormat_;
    WmaOptions options_;
    FileWrapper* const outputFile_;
    std::unique_ptr<WmProfile> profile_;
    std::unique_ptr<WmaWriter> writer_;
};

// Output type 0.
extern const OutputEntry kWmaOutputEntry;
