// The writer: takes a profile of one audio stream in the Windows Media Audio
// format (tag 0x161), PCM samples on its one input, and writes the encoded
// stream into an ASF file (AsfFileWriter).
//
// Order of use: SetProfile; GetInputCount, GetInputProps; SetOutputFilename;
// BeginWriting (creates the file); SetInputProps until the first sample;
// AllocateSample and WriteSample; Flush; EndWriting (finishes the file). A
// call out of this order fails with NS_E_INVALID_REQUEST and changes
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/wmsdk/asf_file_writer.h"
#include "platform/wmsdk/wm_input_media_props.h"
#include "platform/wmsdk/wm_profile.h"
#include "platform/wmsdk/wm_writer_sample.h"
#include "platform/wmsdk/wma_encoder.h"
#include "util/dual_string.h"

class WmWriter {
  public:
    WmWriter() = default;
    // Closes a file still being written as it is.
    ~WmWriter();
    WmWriter(const WmWriter&) = delete;
    WmWriter& operator=(const WmWriter&) = delete;

    // Keeps a copy of the profile. NS_E_INVALID_PROFILE for a profile
    // without one audio stream with a WAVEFORMATEX media type, or with values
    // the encoder cannot meet; NS_E_VIDEO_CODEC_NOT_INSTALLED for a video
    // stream; NS_E_AUDIO_CODEC_NOT_INSTALLED for a format other than 0x161.
    HRESULT SetProfile(const WmProfile* profile);
    HRESULT GetInputCount(uint32_t* count) const;
    // A copy of the input's properties; its media type is 16-bit PCM of the
    // stream's rate and channels until SetInputProps changes it.
    HRESULT GetInputProps(uint32_t input, std::unique_ptr<WmInputMediaProps>* props) const;
    // Keeps the name; the file is created by BeginWriting.
    HRESULT SetOutputFilename(const char16_t* name);
    // Not of the SDK: the open file BeginWriting writes in place of creating
    // the output name (not owned); null: none.
    HRESULT SetOutputFile(FileWrapper* file);
    // Creates the output file (through WriterFile) unless one was given,
    // and writes the header's room. NS_E_FILE_NOT_FOUND when its folder is missing, E_ACCESSDENIED,
    // NS_E_FILE_OPEN_FAILED when it cannot be created.
    HRESULT BeginWriting();
    // The samples' format: integer PCM (8, 16 or 32 bits, 1 to 8 channels,
    // any rate); NS_E_INVALID_INPUT_FORMAT for others.
    HRESULT SetInputProps(uint32_t input, const WmInputMediaProps* props);
    HRESULT AllocateSample(uint32_t size, std::unique_ptr<WmWriterSample>* sample);
    // Encodes the sample's bytes. The samples of an input form one stream;
    // time is its presentation time in 100-ns units.
    HRESULT WriteSample(uint32_t input, uint64_t time, uint32_t flags,
                        const WmWriterSample* sample);
    // Writes the complete packets to the file.
    HRESULT Flush();
    // Encodes what the encoder holds back, writes the rest, the index and the
    // header, and closes the file. The failing write's code (E_DISK_FULL for
    // a full disk) when the file could not be completed.
    HRESULT EndWriting();

    // What the writer holds: read by tests.
    const std::optional<WmProfile>& profile() const { return profile_; }
    const WmaEncoder& encoder() const { return encoder_; }

  private:
    enum class State { Idle, Writing, Ended };

    std::optional<WmProfile> profile_;
    WAVEFORMATEX streamFormat_{};
    uint16_t streamNumber_ = 0;
    std::u16string connectionName_;
    std::optional<WmInputMediaProps> input_;
    DualString outputName_;
    FileWrapper* outputFile_ = nullptr;
    State state_ = State::Idle;
    bool sampleWritten_ = false;
    WmaEncoder encoder_;
    AsfFileWriter file_;
};

// Creates a writer (the SDK's factory call); the first argument is reserved.
HRESULT WMCreateWriter(void* reserved, std::unique_ptr<WmWriter>* writer);
