// The AIFF stages: the source that reads AIFF and AIFF-C files (big-endian
// PCM, "sowt", "fl32", "fl64") and delivers their samples as the chain's
// PCM, and the writer of AIFF files (PCM) and AIFF-C files (IEEE float).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/aiff/aiff_header.h"
#include "util/file_wrapper.h"
#include "util/writer_file.h"

// Where the samples of an AIFF file lie and what they are.
struct AiffInput {
    AiffFormat format;
    uint64_t dataOffset = 0;
    // Whole frames: the SSND chunk's, cut to the file, and to the frame
    // count of COMM when that says fewer.
    uint64_t dataBytes = 0;

    // Nullopt when the file is no AIFF or AIFF-C file (no COMM or SSND chunk,
    // a damaged COMM).
    static std::optional<AiffInput> find(FileWrapper& file);
};

class AiffSource : public Stage {
  public:
    ~AiffSource() override;
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    HRESULT produce(PcmBuffer& buffer) override;
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    HRESULT close() override;

    static std::optional<FormatRecord> probeFormat(const DualString& inputName);
    static InputDetails probeDetails(const DualString& inputName);

  private:
    std::unique_ptr<FileWrapper> file_;
    AiffInput input_;
    uint32_t readSize_ = kDefaultBufferSize;
    uint64_t read_ = 0;
};

class AiffWriter : public Stage {
  public:
    // outputFile: the open file an open with an output name writes (not
    // owned); null: that name is created.
    explicit AiffWriter(FileWrapper* outputFile = nullptr) : outputFile_(outputFile) {}
    ~AiffWriter() override;
    // inputFormat: the PCM (8 to 32 bits) or IEEE float (32, 64 bits) that
    // arrives; it is written as it is, in AIFF's byte order.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    HRESULT transform(PcmBuffer& input, PcmBuffer& output) override;
    // Writes the header with the sizes; fails when it cannot be written, or
    // the samples pass the 4 GB that AIFF's 32-bit sizes hold.
    HRESULT close() override;

  private:
    FileWrapper* outputFile_;
    WriterFile file_;
    WAVEFORMATEX format_{};
    uint64_t dataBytes_ = 0;
};

// Input type 9, output types 0xA1FF (PCM) and 0xA1F3 (IEEE float, AIFF-C):
// the entries of the AIFF format (formats/aiff/aiff_format.h).
extern const InputEntry kAiffInputEntry;
extern const OutputEntry kAiffOutputEntry;
extern const OutputEntry kAiffFloatOutputEntry;
