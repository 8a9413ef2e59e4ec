// The Windows Media stage's writer: sets up the SDK writer for a profile and
// an output file, and writes PCM as timed samples on its audio input.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/pcm_buffer.h"
#include "platform/wmsdk/wm_writer.h"
#include "util/dual_string.h"

class WmaWriter {
  public:
    WmaWriter() = default;
    ~WmaWriter();
    WmaWriter(const WmaWriter&) = delete;
    WmaWriter& operator=(const WmaWriter&) = delete;

    // Creates the SDK writer, gives it the profile, finds its audio input,
    // names the output (outputFile, when not null, is the open file written
    // under that name; not owned), begins writing and sets the input to inputFormat
    // (16-bit PCM). Set-up failures up to the output name are shown through
    // ShowWindowsMediaError before they are returned; those of BeginWriting
    // and of the input's media type are returned without a message.
    HRESULT open(const DualString& outputName, FileWrapper* outputFile, const WmProfile* profile,
                 const WAVEFORMATEX& inputFormat);
    // Writes all of input as one sample at sampleTime and advances it by the
    // sample's duration; with last, flushes and ends writing and returns that
    // result. Once writing has ended, does nothing and returns 0.
    HRESULT writeSample(PcmBuffer& input, bool last);
    // Ends writing when no last sample did, and releases the SDK writer.
    // Returns the failure of ending the writing, which leaves the file
    // incomplete.
    HRESULT close();

    uint64_t sampleTime() const { return sampleTime_; }
    bool ended() const { return ended_; }

  private:
    std::unique_ptr<WmWriter> sdkWriter_;
    std::unique_ptr<WmInputMediaProps> audioInputProps_;
    uint32_t audioInputNumber_ = 0;
    std::unique_ptr<WmInputMediaProps> videoInputProps_;
    uint32_t videoInputNumber_ = 0;
    std::vector<uint8_t> inputFormat_;
    uint64_t sampleTime_ = 0;
    std::unique_ptr<WmWriterSample> sample_;
    bool ended_ = false;
};
