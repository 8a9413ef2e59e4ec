// The last stage of a chain that writes MP3: it hands 16-bit PCM to an
// encoder library with the Blade interface, loaded at run time, and writes
// the frames it returns into the output file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "blade_enc.h"
#include "convert/stage.h"
#include "convert/type_registry.h"
#include "sxconvert.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"
#include "util/writer_file.h"

// The encoder library's file name, appended to the encoder folder as it is.
#if defined(_WIN32)
constexpr const char* kEncoderLibraryName = "lame_enc.dll";
#else
constexpr const char* kEncoderLibraryName = "lame_enc.so";
#endif
// The size of the encoder's configuration record, which the MP3 chains
// allocate as slot 0's auxiliary block.
constexpr uint32_t kEncoderConfigSize = 332;
// Fills record (kEncoderConfigSize bytes) from the request: every byte zero
// but the LAME layout's version, size, rate, mode, bit rates, preset 1, the
// tag frame flag (set in both modes) and, with vbrEnabled, the VBR flag and
// quality. The channel mode follows the
// channel count the request's nChannels gives the PCM: mono for 3, and for
// other values mp3Mode, with mono (3) taken as joint stereo.
void fillEncoderConfig(const ConvertParams& params, uint8_t* record);

class Mp3Stage : public Stage {
  public:
    // Loads the library from encoderDirectory followed by kEncoderLibraryName;
    // an empty encoderDirectory stands for the folder beside this library
    // (its sxconvert/ subfolder when installed).
    // outputFile: the open file that an open with an output name writes (not
    // owned); null: the stage opens the name itself.
    explicit Mp3Stage(const DualString& encoderDirectory, FileWrapper* outputFile = nullptr);
    ~Mp3Stage() override;

    // inputFormat: the PCM to arrive, 16-bit; its nChannels is read as a
    // channel mode (3 one channel, else two). outputFormat: the configuration
    // record (kEncoderConfigSize bytes). outputName: the MP3 file, created
    // once the encoder is ready, so a failing open leaves no file behind.
    // Fails when the library or one of its six entry points is missing or
    // the encoder refuses the record. An inputName (source mode) is refused.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Encodes at most samplesPerChunk samples from the front of input.
    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override;
    // Writes all of out to the file; a failed write fails the conversion.
    HRESULT flush(PcmBuffer& out) override;
    // Takes the encoder's last frames into the file, closes it, lets the
    // library write its tag frame when the record asks for it and unloads it. Returns the first
    // failure.
    HRESULT close() override;

    uint32_t chunkSamples() const { return samplesPerChunk_; }
    uint32_t chunkOutputSize() const { return outputBufferSize_; }

  private:
    bool loadLibrary();

    DualString libraryPath_;
    void* encoderLibrary_ = nullptr;
    BEVERSION beVersion_ = nullptr;
    BEINITSTREAM beInitStream_ = nullptr;
    BEENCODECHUNK beEncodeChunk_ = nullptr;
    BEDEINITSTREAM beDeinitStream_ = nullptr;
    BECLOSESTREAM beCloseStream_ = nullptr;
    BEWRITEVBRHEADER beWriteVBRHeader_ = nullptr;
    std::vector<uint8_t> encoderConfig_;
    HBE_STREAM encoderStream_ = nullptr;
    uint32_t samplesPerChunk_ = 0;
    uint32_t outputBufferSize_ = 0;
    // Samples per frame of PCM as the encoder reads them.
    uint32_t encoderChannels_ = 2;
    FileWrapper* const outputFile_;
    WriterFile outputHandle_;
    WAVEFORMATEX streamFormat_{};
};

// The registry's entry for output type 0x50.
extern const OutputEntry kMp3OutputEntry;
