/*
 * Plugs headerless PCM of one fixed format into the converter: a probe, a source stage, a writer
 * stage and the descriptor that joins them. As the bytes say nothing about themselves, rawFormat
 * supplies the format that the probe reports and the writer insists on. RawSource copies blocks of
 * the file into a PcmBuffer, and RawWriter puts the buffers it receives into the output file
 * unchanged.
 */
#include "raw_format.h"

#include <memory>
#include <vector>

#include "util/file_wrapper.h"
#include "util/wave_header.h"

namespace {

// The test compares this number and kRawOutput with what SXGetFormatInfo reports, so a change has
// to be made there too.
constexpr auto kRawInput = static_cast<InputType>(100);
constexpr uint16_t kRawOutput = 0x7270;
constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBits = 16;
// 44100 * 2 * 16 / 8 = 176400.
constexpr uint32_t kBytesPerSecond = kRate * kChannels * kBits / 8;

WAVEFORMATEX rawFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kChannels;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = kBits;
    format.nBlockAlign = kChannels * kBits / 8;
    format.nAvgBytesPerSec = kBytesPerSecond;
    return format;
}

// Reads the file's bytes as they are.
class RawSource : public Stage {
  public:
    HRESULT open(const WAVEFORMATEX*, const void*, uint32_t bufferSize, DualString name, DualString,
                 uint32_t nextSize, Stage* nextStage, int32_t) override {
        inputName = name;
        next = nextStage;
        nextBlockSize = nextSize;
        firstBlock = true;
        // A size of 0 must not reach the block: reads into an empty one would give 0 bytes, which
        // produce takes for the end of the file.
        block_.resize(bufferSize != 0 ? bufferSize : kDefaultBufferSize);
        file_ = std::make_unique<FileWrapper>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        if (!file_->valid()) {
            return file_->error();
        }
        return runSourceLoop();
    }

    HRESULT produce(PcmBuffer& buffer) override {
        waitWhilePaused();
        const uint32_t got = file_->read(block_.data(), static_cast<uint32_t>(block_.size()));
        // Checked before got is used, so that a failed read is not mistaken for the end of the
        // file.
        if (failed(file_->error())) {
            return fail(file_->error());
        }
        // Appended before the end is decided, so a cancelled run still hands on the block just
        // read.
        buffer.append(block_.data(), got);
        read_ += got;
        // Milliseconds of audio read so far: 88200 bytes give 88200 * 1000 / 176400 = 500. read_
        // has 64 bits because the product would overflow 32 after about 4 MB.
        position.store(static_cast<uint32_t>(read_ * 1000 / kBytesPerSecond));
        return got == 0 || isCancelled() ? kEndOfData : S_OK;
    }

    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override {
        out.append(input.data(), input.size());
        input.clear();
        return S_OK;
    }

    HRESULT close() override {
        file_.reset();
        return S_OK;
    }

  private:
    std::unique_ptr<FileWrapper> file_;
    std::vector<uint8_t> block_;
    uint64_t read_ = 0;
};

// Writes what arrives, which must be the format's own PCM.
class RawWriter : public Stage {
  public:
    HRESULT open(const WAVEFORMATEX* inputFormat, const void*, uint32_t, DualString,
                 DualString name, uint32_t, Stage*, int32_t) override {
        const WAVEFORMATEX raw = rawFormat();
        // There is no header to record another format in, so a mismatch is refused. This comes
        // before CREATE_ALWAYS, which would empty an existing file.
        if (inputFormat == nullptr || inputFormat->nChannels != raw.nChannels ||
            inputFormat->nSamplesPerSec != raw.nSamplesPerSec ||
            inputFormat->wBitsPerSample != raw.wBitsPerSample) {
            return SX_E_UNSUPPORTED_OUTPUT;
        }
        outputName = name;
        file_ = std::make_unique<FileWrapper>(name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
        return file_->valid() ? S_OK : file_->error();
    }

    HRESULT transform(PcmBuffer& input, PcmBuffer&) override {
        if (!file_->writeAll(input.data(), input.size())) {
            return NS_E_FILE_WRITE;
        }
        // Cleared only once everything is written; after a failure the input keeps its bytes.
        input.clear();
        return S_OK;
    }

    HRESULT close() override {
        file_.reset();
        return S_OK;
    }

  private:
    std::unique_ptr<FileWrapper> file_;
};

std::optional<FormatRecord> probeRaw(const DualString& name) {
    // Being able to open the file is the whole test, as headerless data has no signature to look
    // for.
    FileWrapper file(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file.valid()) {
        return std::nullopt;
    }
    return FormatRecord(rawFormat());
}

std::unique_ptr<Stage> makeRawSource(const ConvertParams&) {
    return std::make_unique<RawSource>();
}

std::unique_ptr<Stage> makeRawWriter(const ConvertParams&, const StageSettings&) {
    return std::make_unique<RawWriter>();
}

const InputEntry kRawInputEntry = {
    .type = kRawInput, .probe = probeRaw, .makeSource = makeRawSource};
const OutputEntry kRawOutputEntry = {.type = kRawOutput, .makeStage = makeRawWriter};

}  // namespace

// A const object at namespace scope is local to its file by default; the extern declaration in
// raw_format.h is what makes this one visible to others.
const FormatDescriptor kRawFormat = {
    .name = "pcm",
    .title = "Raw PCM",
    .suffixes = {"pcm"},
    .input = &kRawInputEntry,
    .outputs = {&kRawOutputEntry},
    .limits = {.minRate = kRate, .maxRate = kRate, .maxChannels = kChannels, .bits = SX_BITS_16},
};
