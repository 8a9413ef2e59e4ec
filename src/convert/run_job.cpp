#include "convert/run_job.h"

#include <array>
#include <memory>

#include "convert/content_type.h"
#include "convert/loudness.h"
#include "convert/loudness_meter.h"
#include "convert/thread_count.h"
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

// Channels of a value by a channel rule: an MPEG channel mode's 3 (mono) is
// one channel, else two; a count is itself, or two when it is 0.
uint16_t channelsBy(ChannelRule rule, uint16_t value) {
    if (rule == ChannelRule::Mode) {
        return value == 3 ? 1 : 2;
    }
    return value == 0 ? 2 : value;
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

// What the source stage delivers: the input's own rule, else the record's
// rate and bits with its channels by the input's channel rule.
std::optional<WAVEFORMATEX> sourcePcm(const InputEntry& input, const FormatRecord& record) {
    if (input.sourcePcm != nullptr) {
        return input.sourcePcm(record);
    }
    return chainPcm(record->nSamplesPerSec, record->wBitsPerSample,
                    channelsBy(input.channels, record->nChannels));
}

// What the encoder receives, by the channel rule and sample kind of the output.
WAVEFORMATEX targetPcm(const OutputEntry& output, const ConvertFormat& request) {
    return chainPcm(output.pcmRate != 0 ? output.pcmRate : request.nSamplesPerSec,
                    request.wBitsPerSample, channelsBy(output.channels, request.nChannels),
                    output.sampleTag);
}

// The input format a source is opened with: the probe's record for a source
// that reads it, else none.
const WAVEFORMATEX* sourceInput(const InputEntry& input, const FormatRecord& record) {
    return input.sourceReadsRecord ? record.get() : nullptr;
}

// Whether the output stage is given whatever arrives from this source.
bool writerTakesAnyAmount(const InputEntry& input, const OutputEntry& output) {
    return output.blocks == WriterBlocks::AnyFromOwnSizeSources &&
           input.blocks == SourceBlocks::OwnSize;
}

// Runs the stage factories, the output stages' with the request and
// settings, the source's last, and gives every stage the settings' threads;
// false when one has none or gives none.
template <size_t N>
bool construct(std::array<std::unique_ptr<Stage>, N>& stages,
               const std::array<OutputStageFactory, N - 1>& outputs, StageFactory source,
               const ConvertParams& params, const StageSettings& settings) {
    for (size_t i = 0; i + 1 < N; ++i) {
        stages[i] = outputs[i] != nullptr ? outputs[i](params, settings) : nullptr;
        if (stages[i] == nullptr) {
            return false;
        }
    }
    stages[N - 1] = source != nullptr ? source(params) : nullptr;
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

// The source alone into sink, a last stage given the PCM the source
// delivers, without conversion: playback and measuring.
HRESULT runToSink(ConversionJob& job, ConvertParams& params, const StageSettings& settings,
                  const InputEntry& input, std::unique_ptr<Stage> sink, const FormatRecord& record,
                  uint32_t readSize, bool sinkReports) {
    std::unique_ptr<Stage> sourceStage =
        input.makeSource != nullptr ? input.makeSource(params) : nullptr;
    if (sink == nullptr || sourceStage == nullptr) {
        return E_FAIL;
    }
    sink->threads = settings.threads;
    sourceStage->threads = settings.threads;
    // A player reports what has been played, not what the source has read
    // ahead of the device.
    job.setCurrentSlot(sinkReports ? 0 : 1);
    // A compressed WAV file is decoded by its source, as for WAV output.
    const std::optional<WAVEFORMATEX> sourceFormat = sourcePcm(input, record);
    if (!sourceFormat) {
        return SX_E_UNSUPPORTED_INPUT;  // no codec here decodes it
    }
    const WAVEFORMATEX pcm = *sourceFormat;
    Stage* last = sink.get();
    Stage* source = sourceStage.get();
    job.setStage(0, std::move(sink));
    job.setStage(1, std::move(sourceStage));

    HRESULT status =
        last->open(&pcm, nullptr, kDefaultBufferSize, DualString(), DualString(), 0, nullptr, 0);
    if (status < 0) {
        return last->fail(status);
    }
    if (status == SX_W_NO_SOUND_OUTPUT) {
        return S_OK;  // nothing would be heard: the input is not decoded
    }
    last->blockSize = 0;
    return source->fail(source->open(sourceInput(input, record), &pcm, readSize,
                                     DualString(params.inputName), DualString(), 0, last, 0));
}

// Normalises the request's format block in place into target, so that the
// host's record holds the written format afterwards.
void normaliseRequest(ConvertFormat& request, const WAVEFORMATEX& target) {
    request.outputType = target.wFormatTag;
    request.nChannels = target.nChannels;
    request.nSamplesPerSec = target.nSamplesPerSec;
    request.nAvgBytesPerSec = target.nAvgBytesPerSec;
    request.nBlockAlign = target.nBlockAlign;
    request.wBitsPerSample = target.wBitsPerSample;
    request.cbSize = 0;
}

HRESULT runSelfConverting(ConversionJob& job, ConvertParams& params, const StageSettings& settings,
                          const InputEntry& input, const OutputEntry& output,
                          FormatRecord& record) {
    std::array<std::unique_ptr<Stage>, 2> stages;
    if (!construct(stages, {output.makeStage}, input.makeSource, params, settings)) {
        return E_FAIL;
    }
    Stage* writer = stages[0].get();
    Stage* source = stages[1].get();
    const DualString inputName(params.inputName);
    const DualString outputName(params.outputName);
    if (input.sourceReadsRecord) {
        record->wBitsPerSample = 16;
    }
    const std::optional<WAVEFORMATEX> sourceFormat = sourcePcm(input, record);
    if (!sourceFormat) {
        return SX_E_UNSUPPORTED_INPUT;  // no codec here decodes it
    }
    const WAVEFORMATEX target = targetPcm(output, params.format);
    const void* written = &target;
    if (input.writerOrder == WriterOrder::SourceFirst) {
        normaliseRequest(params.format, target);
        written = &params.format;
        job.setCurrentSlot(0);
        job.setStage(0, std::move(stages[1]));
        job.setStage(1, std::move(stages[0]));
    } else {
        job.setCurrentSlot(1);
        job.setStage(0, std::move(stages[0]));
        job.setStage(1, std::move(stages[1]));
    }
    HRESULT status = writer->open(&*sourceFormat, written, kDefaultBufferSize, DualString(),
                                  outputName, 0, nullptr, 0);
    if (status < 0) {
        return writer->fail(status);
    }
    return source->fail(source->open(sourceInput(input, record), &*sourceFormat, kDefaultBufferSize,
                                     inputName, DualString(), writer->blockSize, writer, 0));
}

HRESULT runWithConverter(ConversionJob& job, ConvertParams& params, const StageSettings& settings,
                         const InputEntry& input, const OutputEntry& output,
                         const OutputEntry& converterEntry, const FormatRecord& record) {
    std::array<std::unique_ptr<Stage>, 3> stages;
    if (!construct(stages, {output.makeStage, converterEntry.makeStage}, input.makeSource, params,
                   settings)) {
        return E_FAIL;
    }
    job.setCurrentSlot(2);
    const std::optional<WAVEFORMATEX> sourceFormat = sourcePcm(input, record);
    if (!sourceFormat) {
        return SX_E_UNSUPPORTED_INPUT;  // no codec here decodes it
    }
    const WAVEFORMATEX target = targetPcm(output, params.format);

    const void* outputFormat = &params.format;
    if (output.record.size != 0) {
        std::vector<uint8_t>& encoderRecord = job.auxiliary(0);
        encoderRecord.assign(output.record.size, 0);
        if (output.record.fill != nullptr) {
            output.record.fill(params, encoderRecord.data());
        }
        outputFormat = encoderRecord.data();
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
    if (writerTakesAnyAmount(input, output)) {
        writer->blockSize = 0;
    }
    status = converter->open(&*sourceFormat, &target, kDefaultBufferSize, DualString(),
                             DualString(), writer->blockSize, writer, 0);
    if (status < 0) {
        return converter->fail(status);
    }
    return source->fail(source->open(sourceInput(input, record), &*sourceFormat, kDefaultBufferSize,
                                     DualString(params.inputName), DualString(),
                                     converter->blockSize, converter, 0));
}

// Measures the input in the job's slots and sets the gain of settings that
// brings it to target; the stages are released.
HRESULT gainToTarget(ConversionJob& job, ConvertParams& params, StageSettings& settings,
                     const InputEntry& input, const FormatRecord& record,
                     const LoudnessTarget& target) {
    LoudnessMeter meter;
    const HRESULT status =
        runToSink(job, params, settings, input, std::make_unique<LoudnessStage>(meter), record,
                  kDefaultBufferSize, false);
    const HRESULT closed = job.releaseStages();
    if (failed(status) || failed(closed)) {
        return failed(status) ? status : closed;
    }
    settings.gainDb = target.gainFor(meter.integrated(), meter.truePeak());
    job.gainDb = settings.gainDb;
    return S_OK;
}

// Why the probe could not read the input: the error of opening it, a
// missing FFmpeg module (for a probe that reads through it), or a file that
// is not of its type.
HRESULT unreadableInput(const InputEntry& input, const DualString& inputName) {
    FileWrapper file(inputName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file.valid()) {
        return file.error();
    }
    return input.probeNeedsFfmpeg && loadFfmpeg() == nullptr ? SX_E_FFMPEG_NOT_LOADED
                                                             : SX_E_BAD_INPUT;
}

// The probe's format of an input, or why there is none: the input cannot be
// read as its type, or its rate is one the conversion refuses (a rate of 0,
// which the probe gives when it cannot tell, is left to the stages).
HRESULT probeInput(const InputEntry& input, const DualString& inputName,
                   std::optional<FormatRecord>* record) {
    *record = input.probe != nullptr ? input.probe(inputName) : std::nullopt;
    if (!*record) {
        return unreadableInput(input, inputName);
    }
    const uint32_t rate = (**record)->nSamplesPerSec;
    if (rate != 0 && (rate < kMinInputRate || rate > kMaxInputRate)) {
        record->reset();
        return SX_E_UNSUPPORTED_RATE;
    }
    return S_OK;
}

// The entry of the input's type by its name; null when it has none.
// The entry of the input's type by its name, or its content where that
// decides; null when it has none.
const InputEntry* inputOfFile(const DualString& inputName, const TypeRegistry& registry) {
    const FormatDescriptor* format = formatOfFile(inputName, registry);
    return format != nullptr && format->input != nullptr ? registry.input(format->input->type)
                                                         : nullptr;
}

// Builds and runs the chain of the pair; the stages stay in the slots.
HRESULT runChain(ConversionJob& job, ConvertParams& params, const TypeRegistry& registry,
                 const DualString& encoderDirectory, FileWrapper* outputFile) {
    const DualString inputName(params.inputName);
    const InputEntry* input = inputOfFile(inputName, registry);
    if (input == nullptr) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    std::optional<FormatRecord> record;
    const HRESULT probed = probeInput(*input, inputName, &record);
    if (failed(probed)) {
        return probed;
    }
    const OutputEntry* output = registry.output(params.format.outputType);
    if (output == nullptr) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    StageSettings settings;
    settings.encoderDirectory = encoderDirectory;
    // Read once: a later SXSetThreadCount is for the next conversion.
    settings.threads = threadsFor(threadSetting());
    settings.outputFile = outputFile;
    // Read once, as the threads.
    const std::optional<LoudnessTarget> target = loudnessTarget();
    if (target && output->chain != OutputChain::Playback) {
        const HRESULT measured = gainToTarget(job, params, settings, *input, *record, *target);
        if (failed(measured) || job.cancelRequested()) {
            return measured;
        }
    }
    switch (output->chain) {
        case OutputChain::Playback:
            return runToSink(job, params, settings, *input, output->makeStage(params, settings),
                             *record, kPlaybackReadSize, true);
        case OutputChain::ConvertsItself:
            return runSelfConverting(job, params, settings, *input, *output, *record);
        case OutputChain::Converter:
            break;
    }
    const OutputEntry* converter = registry.converter();
    if (converter == nullptr) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    return runWithConverter(job, params, settings, *input, *output, *converter, *record);
}

}  // namespace

InputType DetectInputType(const DualString& inputName, const TypeRegistry& registry) {
    const FormatDescriptor* format = registry.formatOfName(inputName);
    return format != nullptr && format->input != nullptr ? format->input->type : kInputUnknown;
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
    const InputEntry* entry = inputOfFile(inputName, registry);
    if (entry == nullptr) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    std::optional<FormatRecord> record;
    const HRESULT probed = probeInput(*entry, inputName, &record);
    if (failed(probed)) {
        return probed;
    }
    // For WAV input the PCM the codec layer decodes to; a format no codec
    // here decodes keeps the file's own values. The channels are counted by
    // the type's rule (an MP3 record holds the channel mode, 0 for stereo).
    const WAVEFORMATEX pcm = sourcePcm(*entry, *record).value_or(*record->get());
    if (pcm.nSamplesPerSec == 0 || pcm.nChannels == 0) {
        return SX_E_BAD_INPUT;
    }
    *info = SXInputInfo{};
    info->inputType = entry->type;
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

HRESULT measureInput(ConversionJob& job, ConvertParams& params, const TypeRegistry& registry,
                     uint32_t threads, LoudnessMeter& meter) {
    job.resetResult();
    job.params = &params;
    const DualString inputName(params.inputName);
    const InputEntry* input = inputOfFile(inputName, registry);
    HRESULT status = input == nullptr ? SX_E_UNSUPPORTED_INPUT : S_OK;
    std::optional<FormatRecord> record;
    if (succeeded(status)) {
        status = probeInput(*input, inputName, &record);
    }
    if (succeeded(status)) {
        StageSettings settings;
        settings.threads = threads;
        status = runToSink(job, params, settings, *input, std::make_unique<LoudnessStage>(meter),
                           *record, kDefaultBufferSize, false);
    }
    const HRESULT closed = job.releaseStages();
    return failed(status) ? status : closed;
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
