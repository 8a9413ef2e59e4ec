#include "formats/mp3/mp3_stage.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "util/file_ops.h"
#include "util/module_folder.h"
#include "util/wave_header.h"

namespace {

// The turn of one stream's end and VBR header write (see close).
std::mutex streamEndLock;

std::unique_ptr<Stage> makeMp3Stage(const ConvertParams&, const StageSettings& settings) {
    return std::make_unique<Mp3Stage>(settings.encoderDirectory, settings.outputFile);
}

// Channels of the PCM the encoder reads for this record: one when its mode,
// or a preset that forces it, is mono.
uint32_t channelsReadBy(const BE_CONFIG& config) {
    int32_t preset = LQP_NORMAL_QUALITY;
    int32_t mode = BE_MP3_MODE_STEREO;
    if (config.dwConfig == BE_CONFIG_MP3) {
        preset = (config.format.mp3.bCRC >> 8) & 0xF;
        mode = config.format.mp3.byMode;
    } else {
        preset = config.format.LHV1.nPreset;
        mode = config.format.LHV1.nMode;
    }
    switch (preset) {
        case LQP_VOICE_QUALITY:
        case LQP_PHONE:
        case LQP_SW:
        case LQP_AM:
        case LQP_VOICE:
            return 1;
        default:
            return mode == BE_MP3_MODE_MONO ? 1 : 2;
    }
}

// With no folder given: where the build or the installation puts the
// encoder beside this library.
DualString defaultEncoderDirectory() {
    static const char anchor = 0;
    return DualString(encoderFolderBeside(moduleFolder(&anchor), kEncoderLibraryName).c_str());
}

}  // namespace

const OutputEntry kMp3OutputEntry = {
    .type = SX_OUTPUT_MP3,
    .makeStage = makeMp3Stage,
    .channels = ChannelRule::Mode,
    .record = {kEncoderConfigSize, fillEncoderConfig},
    .file = OutputFile::Streamable,
};

void fillEncoderConfig(const ConvertParams& params, uint8_t* record) {
    BE_CONFIG config;
    std::memset(&config, 0, sizeof config);
    auto& l = config.format.LHV1;
    config.dwConfig = BE_CONFIG_LAME;
    l.dwStructVersion = CURRENT_STRUCT_VERSION;
    l.dwStructSize = CURRENT_STRUCT_SIZE;
    l.dwSampleRate = params.format.nSamplesPerSec;
    l.dwReSampleRate = 0;
    // The PCM reaching the encoder has one channel exactly when nChannels is
    // 3; the mode must agree, or the encoder reads the samples wrongly paired.
    if (params.format.nChannels == BE_MP3_MODE_MONO) {
        l.nMode = BE_MP3_MODE_MONO;
    } else if (params.mp3Mode == BE_MP3_MODE_MONO) {
        l.nMode = BE_MP3_MODE_JSTEREO;
    } else {
        l.nMode = params.mp3Mode;
    }
    l.nPreset = LQP_LOW_QUALITY;
    // The tag frame in both modes ("Xing" for VBR, "Info" for CBR): it carries
    // the encoder's delay and padding, so decoders play the input's samples
    // and nothing else.
    l.bWriteVBRHeader = 1;
    if (params.vbrEnabled != 0) {
        l.dwBitrate = params.vbrMinBitrate;
        l.dwMaxBitrate = params.vbrMaxBitrate;
        l.bEnableVBR = 1;
        l.nVBRQuality = static_cast<int32_t>(params.vbrQuality);
    } else {
        l.dwBitrate = params.bitrate;
    }
    std::memset(record, 0, kEncoderConfigSize);
    std::memcpy(record, &config, sizeof config);
}

Mp3Stage::Mp3Stage(const DualString& encoderDirectory, FileWrapper* outputFile)
    : libraryPath_((encoderDirectory.empty() ? defaultEncoderDirectory() : encoderDirectory) +
                   kEncoderLibraryName),
      outputFile_(outputFile) {}

Mp3Stage::~Mp3Stage() {
    close();
}

bool Mp3Stage::loadLibrary() {
    encoderLibrary_ = dlopen(libraryPath_.path(), RTLD_NOW | RTLD_LOCAL);
    if (encoderLibrary_ == nullptr) {
        return false;
    }
    const auto find = [this](const char* name) { return dlsym(encoderLibrary_, name); };
    beVersion_ = reinterpret_cast<BEVERSION>(find("beVersion"));
    beInitStream_ = reinterpret_cast<BEINITSTREAM>(find("beInitStream"));
    beEncodeChunk_ = reinterpret_cast<BEENCODECHUNK>(find("beEncodeChunk"));
    beDeinitStream_ = reinterpret_cast<BEDEINITSTREAM>(find("beDeinitStream"));
    beCloseStream_ = reinterpret_cast<BECLOSESTREAM>(find("beCloseStream"));
    beWriteVBRHeader_ = reinterpret_cast<BEWRITEVBRHEADER>(find("beWriteVBRHeader"));
    return beVersion_ != nullptr && beInitStream_ != nullptr && beEncodeChunk_ != nullptr &&
           beDeinitStream_ != nullptr && beCloseStream_ != nullptr && beWriteVBRHeader_ != nullptr;
}

HRESULT Mp3Stage::open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t,
                       DualString inName, DualString outName, uint32_t, Stage* nextStage, int32_t) {
    // A Pause or Cancel given before this open still holds.
    position = 0;
    inputName = inName;
    outputName = outName;
    if (!inputName.empty()) {
        return E_NOTIMPL;  // no source mode: the pipelines always feed this stage
    }
    if (inputFormat == nullptr || outputFormat == nullptr) {
        return E_INVALIDARG;
    }
    // The encoder takes 16-bit samples only; other PCM would be read as noise.
    if (inputFormat->wBitsPerSample != 0 && inputFormat->wBitsPerSample != 16) {
        return E_INVALIDARG;
    }
    streamFormat_ = *inputFormat;
    streamFormat_.wBitsPerSample = 16;
    streamFormat_.nChannels = inputFormat->nChannels == BE_MP3_MODE_MONO ? 1 : 2;
    streamFormat_.nBlockAlign = static_cast<uint16_t>(streamFormat_.nChannels * 16 / 8);
    streamFormat_.nAvgBytesPerSec = streamFormat_.nBlockAlign * streamFormat_.nSamplesPerSec;

    const auto* record = static_cast<const uint8_t*>(outputFormat);
    encoderConfig_.assign(record, record + kEncoderConfigSize);
    BE_CONFIG config;
    std::memcpy(&config, encoderConfig_.data(), sizeof config);
    encoderChannels_ = channelsReadBy(config);
    if (config.dwConfig == BE_CONFIG_LAME && isStreamOutput(outputName)) {
        // A stream cannot have its first frame rewritten at the end: no
        // encoder's tag frame then, rather than one that says nothing.
        config.format.LHV1.bWriteVBRHeader = 0;
        std::memcpy(encoderConfig_.data(), &config, sizeof config);
    }

    // The encoder is made ready before the file is created, so that a missing
    // or unusable library leaves whatever is at the output name alone.
    if (!loadLibrary()) {
        close();
        return SX_E_ENCODER_NOT_LOADED;
    }
    if (beInitStream_(&config, &samplesPerChunk_, &outputBufferSize_, &encoderStream_) !=
            BE_ERR_SUCCESSFUL ||
        samplesPerChunk_ == 0) {
        encoderStream_ = nullptr;
        close();
        return SX_E_UNSUPPORTED_OUTPUT;  // the encoder refuses the settings
    }
    if (!outputName.empty()) {
        const HRESULT status = outputHandle_.open(outputFile_, outputName);
        if (failed(status)) {
            close();
            return status;
        }
    }
    blockSize = samplesPerChunk_;
    next = nextStage;
    firstBlock = true;
    return S_OK;
}

HRESULT Mp3Stage::transform(PcmBuffer& input, PcmBuffer& out) {
    if (encoderStream_ == nullptr) {
        return E_UNEXPECTED;
    }
    // Whole frames of the encoder's channel count, at most one chunk.
    uint32_t samples = input.size() / 2;
    if (samples > samplesPerChunk_) {
        samples = samplesPerChunk_;
    }
    samples -= samples % encoderChannels_;
    if (samples == 0) {
        return S_OK;
    }
    uint8_t* room = out.reserve(outputBufferSize_);
    if (room == nullptr) {
        return E_OUTOFMEMORY;
    }
    uint32_t written = 0;
    if (beEncodeChunk_(encoderStream_, samples, reinterpret_cast<const int16_t*>(input.data()),
                       room, &written) != BE_ERR_SUCCESSFUL ||
        written > outputBufferSize_) {
        return E_FAIL;
    }
    input.consume(samples * 2);
    out.commit(written);
    return S_OK;
}

HRESULT Mp3Stage::flush(PcmBuffer& out) {
    if (!outputHandle_.isOpen()) {
        out.clear();  // no file to write: nothing can be done with the frames
        return S_OK;
    }
    if (!outputHandle_->writeAll(out.data(), out.size())) {
        return outputHandle_->error();
    }
    out.clear();
    return S_OK;
}

HRESULT Mp3Stage::close() {
    HRESULT status = S_OK;
    const auto fail = [&status](HRESULT r) {
        if (succeeded(status) && failed(r)) {
            status = r;
        }
    };
    bool tagPending = false;
    // The encoder library keeps the tag of the last stream that ended for
    // beWriteVBRHeader, once per process: a stream's end and its header
    // write take their turn, so concurrent conversions never swap tags.
    std::unique_lock<std::mutex> tagTurn(streamEndLock, std::defer_lock);
    if (encoderStream_ != nullptr) {
        tagTurn.lock();
        if (outputHandle_.isOpen()) {
            uint8_t* room = output.reserve(2 * outputBufferSize_);
            uint32_t written = 0;
            if (room == nullptr) {
                fail(E_OUTOFMEMORY);
            } else if (beDeinitStream_(encoderStream_, room, &written) != BE_ERR_SUCCESSFUL ||
                       written > 2 * outputBufferSize_) {
                fail(E_FAIL);
            } else {
                output.commit(written);
                const HRESULT r = flush(output);
                fail(r);
                tagPending = succeeded(r);
            }
        }
        beCloseStream_(encoderStream_);
        encoderStream_ = nullptr;
    }
    // The library rewrites the first frame of the closed file with its
    // header, through the file's name: only while the name still leads to
    // the file written.
    const bool stillOurs = outputHandle_.isOpen() && namesFile(outputName, *outputHandle_);
    outputHandle_.reset();
    if (tagPending && encoderConfig_.size() >= sizeof(BE_CONFIG)) {
        BE_CONFIG config;
        std::memcpy(&config, encoderConfig_.data(), sizeof config);
        if (config.dwConfig == BE_CONFIG_LAME && config.format.LHV1.bWriteVBRHeader != 0 &&
            (!stillOurs || beWriteVBRHeader_(outputName.path()) != BE_ERR_SUCCESSFUL)) {
            fail(NS_E_FILE_WRITE);
        }
    }
    if (tagTurn.owns_lock()) {
        tagTurn.unlock();
    }
    if (encoderLibrary_ != nullptr) {
        dlclose(encoderLibrary_);
        encoderLibrary_ = nullptr;
    }
    beVersion_ = nullptr;
    beInitStream_ = nullptr;
    beEncodeChunk_ = nullptr;
    beDeinitStream_ = nullptr;
    beCloseStream_ = nullptr;
    beWriteVBRHeader_ = nullptr;
    encoderConfig_.clear();
    samplesPerChunk_ = 0;
    outputBufferSize_ = 0;
    return status;
}
