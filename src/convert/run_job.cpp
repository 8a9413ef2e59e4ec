#include "convert/run_job.h"

#include <array>
#include <memory>

#include "convert/thread_count.h"
#include "platform/acm/acm_format_suggest.h"
#include "platform/acm/wave_format_info.h"
#include "util/ffmpeg_library.h"
#include "util/file_wrapper.h"
#include "util/wave_header.h"

namespace {

constexpr uint32_t kPlaybackReadSize = 128;
// The input rates a conversion takes. The PCM paths work at any rate, but a
// rate of a few Hz turns every second of a file into hours of output; the
// codec layer's resampler and the Windows Media encoder's input stop at
// 1000000 and 768000 Hz.
constexpr uint32_t kMinInputRate = 1000;
constexpr uint32_t kMaxInputRate = 768000;

// Channels of a value read as an MPEG channel mode: 3 (mono) is one channel.
uint16_t modeRule(uint16_t mode) {
    return mode == 3 ? 1 : 2;
}

// Channels of a value read as a count: 0 means two.
uint16_t countRule(uint16_t count) {
    return count == 0 ? 2 : count;
}

// A PCM format as the chains build it (bits 0 means 16, 32 for float).
WAVEFORMATEX chainPcm(uint32_t rate, uint16_t bits, uint16_t channels,
                      uint16_t tag = WAVE_FORMAT_PCM) {
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits != 0 ? bits : tag == WAVE_FORMAT_PCM ? 16 : 32;
    format.nBlockAlign = static_cast<uint16_t>(channels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    format.cbSize = 0;
    return format;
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

// What the source stage delivers, by the channel rule of the input type; for
// WAV input the codec layer's suggestion.
std::optional<WAVEFORMATEX> sourcePcm(InputType type, const FormatRecord& record) {
    if (type == kInputWav) {
        return suggestPcmFormat(record);
    }
    const uint16_t channels =
        type == kInputMp3 ? modeRule(record->nChannels) : countRule(record->nChannels);
    return chainPcm(record->nSamplesPerSec, record->wBitsPerSample, channels);
}

// What the encoder receives, by the channel rule of the output type; float
// samples for the float WAV output.
WAVEFORMATEX targetPcm(const ConvertFormat& request) {
    const uint16_t channels = request.outputType == SX_OUTPUT_MP3 ? modeRule(request.nChannels)
                                                                  : countRule(request.nChannels);
    const uint16_t tag =
        request.outputType == SX_OUTPUT_WAV_FLOAT ? kWaveFormatIeeeFloat : WAVE_FORMAT_PCM;
    return chainPcm(request.nSamplesPerSec, request.wBitsPerSample, channels, tag);
}

// The extra argument of the WAV stage as converter or writer: the request's
// flags, of which it reads HighQualityResample.
int32_t wavStageFlags(const ConvertParams& params) {
    return params.flags;
}

bool hasConverterChain(uint16_t outputType) {
    return outputType == SX_OUTPUT_WMA || outputType == SX_OUTPUT_APE ||
           outputType == SX_OUTPUT_MP3 || outputType == SX_OUTPUT_OGG;
}

// The pairs whose output stage is given whatever arrives: a WMA, Ogg or APE
// input into the WMA or APE writer.
bool writerTakesAnyAmount(InputType input, uint16_t outputType) {
    const bool wmaOggOrApeInput = input == kInputWma || input == kInputOgg || input == kInputApe;
    return wmaOggOrApeInput && (outputType == SX_OUTPUT_WMA || outputType == SX_OUTPUT_APE);
}

// Runs the stage factories, the output stages' with settings, the source's
// last, and gives every stage the settings' threads; false when one has none
// or gives none.
template <size_t N>
bool construct(std::array<std::unique_ptr<Stage>, N>& stages,
               const std::array<OutputStageFactory, N - 1>& outputs, StageFactory source,
               const StageSettings& settings) {
    for (size_t i = 0; i + 1 < N; ++i) {
        stages[i] = outputs[i] != nullptr ? outputs[i](settings) : nullptr;
        if (stages[i] == nullptr) {
            return false;
        }
    }
    stages[N - 1] = source != nullptr ? source() : nullptr;
    if (stages[N - 1] == nullptr) {
        return false;
    }
    for (const std::unique_ptr<Stage>& stage : stages) {
        stage->threads = settings.threads;
    }
    return true;
}

// The chains. Each constructs its stages, places them into the slots and
// opens them last stage first; it returns the first negative open result,
// else the result of the source's open (which runs the conversion).

HRESULT runPlayback(ConversionJob& job, ConvertParams& params, const StageSettings& settings,
                    const InputEntry& input, const OutputEntry& output,
                    const FormatRecord& record) {
    std::array<std::unique_ptr<Stage>, 2> stages;
    if (!construct(stages, {output.makeStage}, input.makeSource, settings)) {
        return E_FAIL;
    }
    // The player reports what has been played, not what the source has
    // read ahead of the device.
    job.setCurrentSlot(0);
    // A compressed WAV file is decoded by its source, as for WAV output.
    const std::optional<WAVEFORMATEX> sourceFormat = sourcePcm(input.type, record);
    if (!sourceFormat) {
        return SX_E_UNSUPPORTED_INPUT;  // no codec here decodes it
    }
    const WAVEFORMATEX pcm = *sourceFormat;
    Stage* player = stages[0].get();
    Stage* source = stages[1].get();
    job.setStage(0, std::move(stages[0]));
    job.setStage(1, std::move(stages[1]));

    HRESULT status =
        player->open(&pcm, nullptr, kDefaultBufferSize, DualString(), DualString(), 0, nullptr, 0);
    if (status < 0) {
        return player->fail(status);
    }
    if (status == SX_W_NO_SOUND_OUTPUT) {
        return S_OK;  // nothing would be heard: the input is not decoded
    }
    player->blockSize = 0;
    const WAVEFORMATEX* inputFormat = input.type == kInputMp3 ? record.get() : nullptr;
    return source->fail(source->open(inputFormat, &pcm, kPlaybackReadSize,
                                     DualString(params.inputName), DualString(), 0, player, 0));
}

HRESULT runWavOutput(ConversionJob& job, ConvertParams& params, const StageSettings& settings,
                     const InputEntry& input, const OutputEntry& output, FormatRecord& record) {
    std::array<std::unique_ptr<Stage>, 2> stages;
    if (!construct(stages, {output.makeStage}, input.makeSource, settings)) {
        return E_FAIL;
    }
    Stage* writer = stages[0].get();
    Stage* source = stages[1].get();
    const DualString inputName(params.inputName);
    const DualString outputName(params.outputName);
    const bool mp3 = input.type == kInputMp3;

    if (input.type == kInputWav || mp3) {
        // The request itself becomes the written format, so the host's record
        // holds the normalised values afterwards.
        if (mp3) {
            record->wBitsPerSample = 16;
        }
        const std::optional<WAVEFORMATEX> sourceFormat = sourcePcm(input.type, record);
        if (!sourceFormat) {
            return SX_E_UNSUPPORTED_INPUT;  // no codec here decodes it
        }
        const WAVEFORMATEX target = targetPcm(params.format);
        params.format.outputType = target.wFormatTag;
        params.format.nChannels = target.nChannels;
        params.format.nSamplesPerSec = target.nSamplesPerSec;
        params.format.nAvgBytesPerSec = target.nAvgBytesPerSec;
        params.format.nBlockAlign = target.nBlockAlign;
        params.format.wBitsPerSample = target.wBitsPerSample;
        params.format.cbSize = 0;

        job.setCurrentSlot(0);
        job.setStage(0, std::move(stages[1]));
        job.setStage(1, std::move(stages[0]));
        HRESULT status = writer->open(&*sourceFormat, &params.format, kDefaultBufferSize,
                                      DualString(), outputName, 0, nullptr, wavStageFlags(params));
        if (status < 0) {
            return writer->fail(status);
        }
        return source->fail(source->open(mp3 ? record.get() : nullptr, &*sourceFormat,
                                         kDefaultBufferSize, inputName, DualString(),
                                         writer->blockSize, writer,
                                         mp3 ? static_cast<int32_t>(params.mp3TrailingBytes) : 0));
    }

    const WAVEFORMATEX sourceFormat = *sourcePcm(input.type, record);
    const WAVEFORMATEX target = targetPcm(params.format);
    job.setCurrentSlot(1);
    job.setStage(0, std::move(stages[0]));
    job.setStage(1, std::move(stages[1]));
    HRESULT status = writer->open(&sourceFormat, &target, kDefaultBufferSize, DualString(),
                                  outputName, 0, nullptr, wavStageFlags(params));
    if (status < 0) {
        return writer->fail(status);
    }
    return source->fail(source->open(nullptr, &sourceFormat, kDefaultBufferSize, inputName,
                                     DualString(), writer->blockSize, writer, 0));
}

HRESULT runWithConverter(ConversionJob& job, ConvertParams& params, const StageSettings& settings,
                         const InputEntry& input, const OutputEntry& output,
                         const OutputEntry& converterEntry, const FormatRecord& record) {
    std::array<std::unique_ptr<Stage>, 3> stages;
    if (!construct(stages, {output.makeStage, converterEntry.makeStage}, input.makeSource,
                   settings)) {
        return E_FAIL;
    }
    job.setCurrentSlot(2);
    const std::optional<WAVEFORMATEX> sourceFormat = sourcePcm(input.type, record);
    if (!sourceFormat) {
        return SX_E_UNSUPPORTED_INPUT;  // no codec here decodes it
    }
    const WAVEFORMATEX target = targetPcm(params.format);

    const void* outputFormat = &params.format;
    if (params.format.outputType == SX_OUTPUT_MP3) {
        std::vector<uint8_t>& config = job.auxiliary(0);
        config.assign(kEncoderConfigSize, 0);
        if (output.fillEncoderConfig != nullptr) {
            output.fillEncoderConfig(params, config.data());
        }
        outputFormat = config.data();
    }

    Stage* writer = stages[0].get();
    Stage* converter = stages[1].get();
    Stage* source = stages[2].get();
    job.setStage(0, std::move(stages[0]));
    job.setStage(1, std::move(stages[1]));
    job.setStage(2, std::move(stages[2]));

    HRESULT status = writer->open(&target, outputFormat, kDefaultBufferSize, DualString(),
                                  DualString(params.outputName), 0, nullptr, 0);
    if (status < 0) {
        return writer->fail(status);
    }
    if (writerTakesAnyAmount(input.type, params.format.outputType)) {
        writer->blockSize = 0;
    }
    status = converter->open(&*sourceFormat, &target, kDefaultBufferSize, DualString(),
                             DualString(), writer->blockSize, writer, wavStageFlags(params));
    if (status < 0) {
        return converter->fail(status);
    }
    const bool mp3 = input.type == kInputMp3;
    return source->fail(source->open(mp3 ? record.get() : nullptr, &*sourceFormat,
                                     kDefaultBufferSize, DualString(params.inputName), DualString(),
                                     converter->blockSize, converter,
                                     mp3 ? static_cast<int32_t>(params.mp3TrailingBytes) : 0));
}

// Why the probe could not read the input: the error of opening it, a
// missing FFmpeg module (which reads APE files), or a file that is not of its
// type.
HRESULT unreadableInput(InputType type, const DualString& inputName) {
    FileWrapper file(inputName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file.valid()) {
        return file.error();
    }
    return type == kInputApe && loadFfmpeg() == nullptr ? SX_E_FFMPEG_NOT_LOADED : SX_E_BAD_INPUT;
}

// The probe's format of a recognised input type, or why there is none: the
// input cannot be read as its type, or its rate is one the conversion
// refuses (a rate of 0, which the probe gives when it cannot tell, is left
// to the stages).
HRESULT probeInput(InputType type, const DualString& inputName, const TypeRegistry& registry,
                   std::optional<FormatRecord>* record) {
    *record = ProbeInputFormat(type, inputName, registry);
    if (!*record) {
        return unreadableInput(type, inputName);
    }
    const uint32_t rate = (**record)->nSamplesPerSec;
    if (rate != 0 && (rate < kMinInputRate || rate > kMaxInputRate)) {
        record->reset();
        return SX_E_UNSUPPORTED_RATE;
    }
    return S_OK;
}

// Builds and runs the chain of the pair; the stages stay in the slots.
HRESULT runChain(ConversionJob& job, ConvertParams& params, const TypeRegistry& registry,
                 const DualString& encoderDirectory, FileWrapper* outputFile) {
    const DualString inputName(params.inputName);
    const InputType type = DetectInputType(inputName);
    if (type == kInputUnknown) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    const InputEntry* input = registry.input(type);
    if (input == nullptr) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    std::optional<FormatRecord> record;
    const HRESULT probed = probeInput(type, inputName, registry, &record);
    if (failed(probed)) {
        return probed;
    }
    const uint16_t outputType = params.format.outputType;
    const OutputEntry* output = registry.output(outputType);
    if (output == nullptr) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    StageSettings settings = StageSettings::fromRequest(params, encoderDirectory);
    // Read once: a later SXSetThreadCount is for the next conversion.
    settings.threads = threadsFor(threadSetting());
    settings.outputFile = outputFile;
    if (outputType == SX_OUTPUT_PLAYBACK) {
        return runPlayback(job, params, settings, *input, *output, *record);
    }
    if (outputType == SX_OUTPUT_WAV || outputType == SX_OUTPUT_WAV_FLOAT) {
        return runWavOutput(job, params, settings, *input, *output, *record);
    }
    if (!hasConverterChain(outputType)) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    // The converter in the middle is the WAV output's stage class.
    const OutputEntry* converter = registry.output(SX_OUTPUT_WAV);
    if (converter == nullptr) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    return runWithConverter(job, params, settings, *input, *output, *converter, *record);
}

}  // namespace

InputType DetectInputType(const DualString& inputName) {
    DualString name = inputName;
    name.toLower();
    if (name.length() < 3) {
        return kInputUnknown;
    }
    const DualString last = name.mid(name.length() - 3, 3);
    const std::pair<const char*, InputType> kinds[] = {
        {"wav", kInputWav}, {"mp3", kInputMp3}, {"wma", kInputWma},
        {"asf", kInputWma}, {"ogg", kInputOgg}, {"ape", kInputApe},
    };
    for (const auto& [suffix, type] : kinds) {
        if (last.equals(suffix)) {
            return type;
        }
    }
    return kInputUnknown;
}

std::optional<FormatRecord> ProbeInputFormat(InputType type, const DualString& inputName,
                                             const TypeRegistry& registry) {
    const InputEntry* entry = registry.input(type);
    if (entry == nullptr || entry->probe == nullptr) {
        return std::nullopt;
    }
    return entry->probe(inputName);
}

HRESULT describeInput(const DualString& inputName, const TypeRegistry& registry,
                      SXInputInfo* info) {
    const InputType type = DetectInputType(inputName);
    const InputEntry* entry = registry.input(type);
    if (type == kInputUnknown || entry == nullptr) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    std::optional<FormatRecord> record;
    const HRESULT probed = probeInput(type, inputName, registry, &record);
    if (failed(probed)) {
        return probed;
    }
    if ((*record)->nSamplesPerSec == 0 || (*record)->nChannels == 0) {
        return SX_E_BAD_INPUT;
    }
    // For WAV input the PCM the codec layer decodes to; a format no codec
    // here decodes keeps the file's own values.
    const WAVEFORMATEX pcm = sourcePcm(type, *record).value_or(*record->get());
    *info = SXInputInfo{};
    info->inputType = type;
    info->sampleRate = pcm.nSamplesPerSec;
    info->channels = pcm.nChannels;
    info->bitsPerSample = pcm.wBitsPerSample;
    info->formatTag = (*record)->wFormatTag;
    if (entry->details != nullptr) {
        const InputDetails details = entry->details(inputName);
        info->durationMs = details.durationMs;
        info->bitrateKbps = details.bitrateKbps;
    }
    return S_OK;
}

int32_t RunJob(ConversionJob& job, ConvertParams& params, const TypeRegistry& registry,
               const DualString& encoderDirectory, FileWrapper* outputFile) {
    job.resetResult();
    job.params = &params;
    HRESULT status = E_FAIL;
    try {
        status = runChain(job, params, registry, encoderDirectory, outputFile);
    } catch (...) {
        job.releaseStages();
        throw;
    }
    job.noteFailure(status);
    // A stage that cannot finish its output fails the conversion.
    const HRESULT closed = job.releaseStages();
    return status < 0 || closed < 0 ? -1 : job.resultCode();
}
