/*
 * Turns an AIFF or AIFF-C file into blocks of PCM, and a PCM stream into such a file. The probes
 * and the source's open all go through AiffInput::find, so the length they report and the bytes
 * that are read come from the same calculation. The source then reads at an explicit offset,
 * advancing read_ until the data range is used up. The writer reserves blank header space in open,
 * appends converted samples in transform, and can fill in the sizes only in close, when dataBytes_
 * is final.
 */
#include "formats/aiff/aiff_stage.h"

#include <algorithm>
#include <cstring>

#include "platform/acm/wave_format_info.h"
#include "util/riff_file.h"
#include "util/wave_header.h"

namespace {

// The COMM chunk bytes read: an AIFF-C one with the longest name.
constexpr size_t kMaxCommonBytes = 22 + 256;

std::unique_ptr<FileWrapper> openInput(const DualString& name) {
    return std::make_unique<FileWrapper>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

std::unique_ptr<Stage> makeAiffSource(const ConvertParams&) {
    return std::make_unique<AiffSource>();
}

std::unique_ptr<Stage> makeAiffWriter(const ConvertParams&, const StageSettings& settings) {
    return std::make_unique<AiffWriter>(settings.outputFile);
}

// The source delivers the probe's record: the file's samples as PCM or
// float; none for a compression it does not decode.
std::optional<WAVEFORMATEX> recordPcm(const FormatRecord& record) {
    // A tag of 0 marks samples that have no PCM form here, so the record is not passed on as a
    // usable format.
    if (record->wFormatTag == 0) {
        return std::nullopt;
    }
    WAVEFORMATEX format = *record.get();
    // Only the plain WAVEFORMATEX is copied, so the extra-byte count has to be zero: nothing
    // follows this copy.
    format.cbSize = 0;
    return format;
}

// Needs 12 bytes: "FORM" at 0, a four-byte size that is not checked, and the form type at 8. Data
// that follows an ID3 tag is refused.
bool isAiff(const uint8_t* p, size_t size, bool afterId3) {
    return !afterId3 && size >= 12 && std::memcmp(p, "FORM", 4) == 0 &&
           (std::memcmp(p + 8, "AIFF", 4) == 0 || std::memcmp(p + 8, "AIFC", 4) == 0);
}

bool writable(const WAVEFORMATEX& format) {
    const uint16_t bits = format.wBitsPerSample;
    if (format.nChannels == 0 || format.nSamplesPerSec == 0) {
        return false;
    }
    if (format.wFormatTag == kWaveFormatIeeeFloat) {
        return bits == 32 || bits == 64;
    }
    return format.wFormatTag == WAVE_FORMAT_PCM &&
           (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

}  // namespace

const InputEntry kAiffInputEntry = {
    .type = static_cast<InputType>(SX_INPUT_AIFF),
    .probe = &AiffSource::probeFormat,
    .makeSource = &makeAiffSource,
    .details = &AiffSource::probeDetails,
    .sourcePcm = &recordPcm,
    .sniff = &isAiff,
};
const OutputEntry kAiffOutputEntry = {
    .type = SX_OUTPUT_AIFF,
    .makeStage = &makeAiffWriter,
};
const OutputEntry kAiffFloatOutputEntry = {
    .type = SX_OUTPUT_AIFF_FLOAT,
    .makeStage = &makeAiffWriter,
    .sampleTag = kWaveFormatIeeeFloat,
};

std::optional<AiffInput> AiffInput::find(FileWrapper& file) {
    riff::Head head;
    if (!file.valid() || !riff::readHead(file, &head) || !head.bigEndian() ||
        (head.form != riff::id("AIFF") && head.form != riff::id("AIFC"))) {
        return std::nullopt;
    }
    riff::AiffLayout layout;
    if (failed(riff::findAiff(file, file.size(), &layout)) || !layout.haveCommon ||
        !layout.haveSound) {
        return std::nullopt;
    }
    uint8_t common[kMaxCommonBytes];
    // Limits the read to the buffer and to what the chunk holds; a short COMM is passed on with
    // its real size for parseCommon to judge.
    const auto size =
        static_cast<uint32_t>(std::min<uint64_t>(layout.common.within(), sizeof common));
    if (file.readAt(layout.common.body, common, size) != size) {
        return std::nullopt;
    }
    const std::optional<AiffFormat> format =
        parseCommon(common, size, head.form == riff::id("AIFC"));
    if (!format) {
        return std::nullopt;
    }
    AiffInput input;
    input.format = *format;
    input.dataOffset = layout.dataOffset;
    const uint64_t frameBytes = uint64_t{format->channels} * format->sampleBytes();
    // Drops a trailing partial frame. With 16-bit stereo, a frame is 4 bytes, so 1003 bytes of
    // data become 1000.
    input.dataBytes = layout.dataBytes - layout.dataBytes % frameBytes;
    // A frame count of 0 is that of a writer that could not go back: the
    // chunk tells.
    if (format->frames != 0) {
        // COMM can only shorten the range: 200 frames of 4 bytes cut 1000 bytes to 800, while 300
        // frames leave it at 1000.
        input.dataBytes = std::min(input.dataBytes, format->frames * frameBytes);
    }
    return input;
}

AiffSource::~AiffSource() {
    close();
}

std::optional<FormatRecord> AiffSource::probeFormat(const DualString& inputName) {
    const std::unique_ptr<FileWrapper> file = openInput(inputName);
    const std::optional<AiffInput> input = AiffInput::find(*file);
    if (!input) {
        return std::nullopt;
    }
    return FormatRecord(input->format.pcm());
}

InputDetails AiffSource::probeDetails(const DualString& inputName) {
    InputDetails details;
    const std::unique_ptr<FileWrapper> file = openInput(inputName);
    const std::optional<AiffInput> input = AiffInput::find(*file);
    if (input) {
        const WAVEFORMATEX pcm = input->format.pcm();
        // For 16-bit stereo at 44100 Hz there are 176400 bytes per second, so 352800 bytes give
        // 2000 ms. The bitrate below is then 1411 kbps, widened to 64 bits before the
        // multiplication by 8.
        details.durationMs = input->dataBytes * 1000 / pcm.nAvgBytesPerSec;
        details.bitrateKbps = static_cast<uint32_t>(uint64_t{pcm.nAvgBytesPerSec} * 8 / 1000);
    }
    return details;
}

HRESULT AiffSource::open(const WAVEFORMATEX*, const void*, uint32_t bufferSize, DualString inName,
                         DualString, uint32_t nextBlock, Stage* nextStage, int32_t) {
    inputName = std::move(inName);
    next = nextStage;
    nextBlockSize = nextBlock;
    firstBlock = true;
    read_ = 0;
    file_ = openInput(inputName);
    if (!file_->valid()) {
        return file_->error();
    }
    const std::optional<AiffInput> input = AiffInput::find(*file_);
    if (!input) {
        // A system error from reading takes precedence; without one, the content itself is at
        // fault.
        return failed(file_->error()) ? file_->error() : SX_E_BAD_INPUT;
    }
    // The container was understood but its samples cannot be decoded, hence a code distinct from
    // that of bad input.
    if (input->format.samples == AiffSamples::Unsupported) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    input_ = *input;
    const uint32_t frameBytes = input_.format.pcm().nBlockAlign;
    const uint32_t wanted = bufferSize != 0 ? bufferSize : kDefaultBufferSize;
    // Rounds the block down to whole frames, but never below one. With 6-byte frames, a request of
    // 1000 gives 996, and a request of 4 gives 6 instead of 0.
    readSize_ = std::max(frameBytes, wanted - wanted % frameBytes);
    // The range, block size and read position must all be set by now, because produce works from
    // them.
    return runSourceLoop();
}

HRESULT AiffSource::produce(PcmBuffer& buffer) {
    if (file_ == nullptr) {
        return E_UNEXPECTED;
    }
    waitWhilePaused();
    // Both readSize_ and the remaining range are multiples of the frame size, so each block holds
    // whole frames. The minimum is taken in 64 bits and fits 32, being no larger than readSize_.
    const auto want =
        static_cast<uint32_t>(std::min<uint64_t>(readSize_, input_.dataBytes - read_));
    // Cancelling ends the stream in the same way as reaching the end of the data; an empty sound
    // chunk ends it on the first call.
    if (want == 0 || isCancelled()) {
        return kEndOfData;
    }
    uint8_t* space = buffer.reserve(want);
    if (space == nullptr) {
        return fail(E_OUTOFMEMORY);
    }
    const uint32_t got = file_->readAt(input_.dataOffset + read_, space, want);
    if (got != want) {
        // The size was checked against the file: a short read is a failure.
        return fail(failed(file_->error()) ? file_->error() : SX_E_BAD_INPUT);
    }
    // Converts in place, inside the reserved space, before commit makes the bytes part of the
    // buffer.
    aiffToPcm(input_.format, space, got);
    buffer.commit(got);
    read_ += got;
    const WAVEFORMATEX pcm = input_.format.pcm();
    position.store(static_cast<uint32_t>(read_ * 1000 / pcm.nAvgBytesPerSec));
    return S_OK;
}

HRESULT AiffSource::transform(PcmBuffer& input, PcmBuffer& out) {
    out.append(input.data(), input.size());
    input.clear();
    return S_OK;
}

HRESULT AiffSource::close() {
    file_.reset();
    return S_OK;
}

AiffWriter::~AiffWriter() {
    // The status is lost here, so a caller that needs to know whether the header was written must
    // call close itself.
    close();
}

HRESULT AiffWriter::open(const WAVEFORMATEX* inputFormat, const void*, uint32_t, DualString,
                         DualString outName, uint32_t, Stage*, int32_t) {
    if (inputFormat == nullptr || !writable(*inputFormat)) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    format_ = *inputFormat;
    format_.cbSize = 0;
    // Recomputed from channels and bits instead of taken from the caller, since transform cuts its
    // input by it: 24-bit stereo gives 2 * 24 / 8 = 6.
    format_.nBlockAlign = static_cast<uint16_t>(format_.nChannels * format_.wBitsPerSample / 8);
    dataBytes_ = 0;
    outputName = std::move(outName);
    const HRESULT opened = file_.open(outputFile_, outputName);
    if (failed(opened)) {
        return opened;
    }
    // Zeros hold the place of the header. Its size depends on format_ alone, so close gets the
    // same size and overwrites exactly these bytes.
    std::vector<uint8_t> space(aiffHeaderSize(format_));
    if (!file_->writeAll(space.data(), space.size())) {
        const HRESULT r = file_->error();
        file_.discard();
        return failed(r) ? r : NS_E_FILE_WRITE;
    }
    return S_OK;
}

HRESULT AiffWriter::transform(PcmBuffer& input, PcmBuffer&) {
    if (!file_.isOpen()) {
        return E_UNEXPECTED;
    }
    // Whole frames; a part of one waits for the rest.
    const uint32_t n = input.size() - input.size() % format_.nBlockAlign;
    // The samples are converted inside the input buffer itself. Of 1003 bytes with 4-byte frames,
    // 1000 are converted and written, and the last 3 stay untouched for the next call.
    pcmToAiff(format_, input.data(), n);
    if (!file_->writeAll(input.data(), n)) {
        return failed(file_->error()) ? file_->error() : NS_E_FILE_WRITE;
    }
    input.consume(n);
    dataBytes_ += n;
    return S_OK;
}

HRESULT AiffWriter::close() {
    // Makes a repeated close harmless, including the one from the destructor, and covers an open
    // that failed.
    if (!file_.isOpen()) {
        return S_OK;
    }
    std::vector<uint8_t> header(aiffHeaderSize(format_));
    HRESULT status = S_OK;
    // Compared by subtraction, so that header and samples together stay within 32 bits. Past that
    // limit the blank header is left as it is and the file is still closed.
    if (dataBytes_ > UINT32_MAX - header.size()) {
        status = SX_E_UNSUPPORTED_OUTPUT;  // more than AIFF's sizes hold
    } else {
        const uint8_t pad = 0;
        writeAiffHeader(header.data(), format_, static_cast<uint32_t>(dataBytes_));
        // IFF chunks are padded to an even length. The pad byte must go out first, while the file
        // position is still at the end of the samples; dataBytes_ does not count it.
        if (((dataBytes_ & 1) != 0 && !file_->writeAll(&pad, 1)) ||
            file_->seek(0, FILE_BEGIN) != 0 || !file_->writeAll(header.data(), header.size())) {
            status = failed(file_->error()) ? file_->error() : NS_E_FILE_WRITE;
        }
    }
    file_.reset();
    return status;
}
