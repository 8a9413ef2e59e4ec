#include "formats/wav/wav_stage.h"

#include <cstring>

#include "util/wave_header.h"

#include "platform/acm/acm_format_suggest.h"
#include "platform/acm/wave_format_info.h"

namespace {

std::unique_ptr<Stage> makeWavSource(const ConvertParams&) {
    return std::make_unique<WavStage>();
}

// As converter or writer the stage takes its formats in open.
std::unique_ptr<Stage> makeWavOutputStage(const ConvertParams& request,
                                          const StageSettings& settings) {
    return std::make_unique<WavStage>(WavOptions::fromRequest(request, settings.gainDb),
                                      settings.outputFile);
}

// The PCM format the codec layer suggests as the decoding of a WAV file's
// format (format suggestion restricted to the PCM tag); none when no codec
// here decodes it.
std::optional<WAVEFORMATEX> suggestPcmFormat(const FormatRecord& fileFormat) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    uint32_t flags = ACM_FORMATSUGGESTF_WFORMATTAG;
    // Float samples decode to the widest integer PCM rather than to 16 bits.
    const SampleKind kind = WaveFormatInfo::describe(fileFormat.bytes(), fileFormat.size()).kind;
    if (kind == SampleKind::F32 || kind == SampleKind::F64) {
        format.wBitsPerSample = 32;
        flags |= ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
    }
    if (failed(acmFormatSuggest(fileFormat.bytes(), fileFormat.size(), &format, 18, flags))) {
        return std::nullopt;
    }
    return format;
}

bool isRiffAudio(const uint8_t* p, size_t size, bool afterId3) {
    const auto is = [&](size_t at, const char* magic) {
        return size >= at + 4 && std::memcmp(p + at, magic, 4) == 0;
    };
    return !afterId3 && (is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) &&
           (is(8, "WAVE") || is(8, "AVI "));
}

}  // namespace

const InputEntry kWavInputEntry = {
    .type = kInputWav,
    .probe = &WavStage::probeFormat,
    .makeSource = &makeWavSource,
    .details = &WavStage::probeDetails,
    .sourcePcm = &suggestPcmFormat,
    .writerOrder = WriterOrder::SourceFirst,
    .sniff = &isRiffAudio,
};
const OutputEntry kWavOutputEntry = {
    .type = SX_OUTPUT_WAV,
    .makeStage = &makeWavOutputStage,
    .chain = OutputChain::ConvertsItself,
    .file = OutputFile::Streamable,
};
const OutputEntry kWavFloatOutputEntry = {
    .type = SX_OUTPUT_WAV_FLOAT,
    .makeStage = &makeWavOutputStage,
    .chain = OutputChain::ConvertsItself,
    .sampleTag = kWaveFormatIeeeFloat,
    .file = OutputFile::Streamable,
};

WavStage::~WavStage() {
    close();
}

std::optional<FormatRecord> WavStage::probeFormat(const DualString& inputName) {
    std::unique_ptr<AviFile> file;
    std::unique_ptr<AviStream> stream;
    if (failed(AviFile::open(inputName, &file)) ||
        failed(file->getStream(streamtypeAUDIO, 0, &stream))) {
        return std::nullopt;
    }
    std::vector<uint8_t> record;
    size_t size = 0;
    if (failed(readStreamFormat(*stream, &record, &size))) {
        return std::nullopt;
    }
    return FormatRecord(record.data(), size);
}

InputDetails WavStage::probeDetails(const DualString& inputName) {
    InputDetails details;
    std::unique_ptr<AviFile> file;
    std::unique_ptr<AviStream> stream;
    if (failed(AviFile::open(inputName, &file)) ||
        failed(file->getStream(streamtypeAUDIO, 0, &stream))) {
        return details;
    }
    const std::vector<uint8_t>& format = stream->format();
    const uint32_t bytesPerSecond = format.size() >= 12 ? getLe32(format.data() + 8) : 0;
    if (bytesPerSecond != 0) {
        // As the source's position counts it.
        details.durationMs = stream->dataBytes() * 1000 / bytesPerSecond;
        details.bitrateKbps = static_cast<uint32_t>(uint64_t{bytesPerSecond} * 8 / 1000);
    }
    return details;
}

HRESULT WavStage::open(const WAVEFORMATEX* inputFormat, const void* requested, uint32_t bufferSize,
                       DualString inName, DualString outName, uint32_t nextBlock, Stage* nextStage,
                       int32_t) {
    // The pause and cancel flags are left as they are: a Pause or Cancel that
    // came before this open still holds.
    nextBlockSize = nextBlock;
    inputName = std::move(inName);
    outputName = std::move(outName);
    readSize_ = bufferSize != 0 ? bufferSize : kDefaultBufferSize;
    const bool highQuality = options_.highQualityResample;

    HRESULT r = inputFormat == nullptr ? openSource() : S_OK;
    if (succeeded(r) && requested == nullptr) {
        r = E_INVALIDARG;
    }
    if (failed(r)) {
        close();
        return r;
    }
    const auto& outputFormat = *static_cast<const WAVEFORMATEX*>(requested);

    if (!outputName.empty()) {
        // An output that cannot be written fails before any input is read.
        r = writer_.create(outputFile_, outputName, outputFormat);
        if (failed(r)) {
            close();
            return r;
        }
    }

    // In source mode the input is the file's own format.
    const void* inputRecord = inputFormat;
    size_t inputSize = 0;
    if (inputFormat == nullptr) {
        inputRecord = source_.format().data();
        inputSize = source_.formatSize();
    } else {
        inputSize = FormatConverter::recordSize(*inputFormat);
        gain_.configure(*inputFormat, options_.gainDb);
    }
    r = converter_.open(inputRecord, inputSize, &outputFormat,
                        FormatConverter::recordSize(outputFormat), bufferSize, highQuality);
    blockSize = converter_.blockSize();
    next = nextStage;
    firstBlock = true;
    if (failed(r)) {
        close();
        return r;
    }
    if (source_.isOpen() && !inputName.empty()) {
        return runSourceLoop();
    }
    return S_OK;
}

HRESULT WavStage::openSource() {
    if (inputName.empty()) {
        return E_INVALIDARG;
    }
    return source_.open(inputName);
}

HRESULT WavStage::produce(PcmBuffer& buffer) {
    // One block of the codec's size, or the read size when it gave none.
    return produceFrom(source_, buffer, blockSize != 0 ? blockSize : readSize_);
}

void WavStage::beforePump(PcmBuffer& input) {
    // Only the draining pass at the end of the data gives a stage nothing.
    if (input.size() == 0) {
        const HRESULT r = converter_.finish(output);
        if (failed(r) && succeeded(heldFailure_)) {
            heldFailure_ = r;
        }
    }
}

HRESULT WavStage::transform(PcmBuffer& input, PcmBuffer& out) {
    if (failed(heldFailure_)) {
        return heldFailure_;
    }
    if (!gain_.active()) {
        return converter_.convert(input, out, firstBlock);
    }
    const HRESULT scaled = gain_.apply(input, gained_);
    return failed(scaled) ? scaled : converter_.convert(gained_, out, firstBlock);
}

HRESULT WavStage::flush(PcmBuffer& out) {
    if (failed(heldFailure_)) {
        return heldFailure_;
    }
    if (!writer_.isOpen()) {
        out.clear();  // nothing after this stage keeps the bytes
        return S_OK;
    }
    return writer_.append(out);
}

HRESULT WavStage::close() {
    HRESULT status = S_OK;
    if (writer_.isOpen()) {
        if (!isCancelled() && succeeded(heldFailure_)) {
            // The writer releases the resampler's tail into the file.
            status = converter_.finish(output);
        }
        // What the writer still holds, also after a cancel, then the header.
        const HRESULT written = writer_.finish(output);
        if (succeeded(status)) {
            status = failed(heldFailure_) ? heldFailure_ : written;
        }
    }
    converter_.close();
    source_.close();
    return status;
}
