/*
 * Encodes PCM into a Windows Media Audio file, or drops it when there is no output name. open
 * settles the PCM format, builds a one-stream profile around an installed codec format and opens
 * the writer with it. Without an input format the stage reads a source file itself and runs the
 * whole loop inside open; otherwise blocks arrive later through transform. close ends the writer
 * before it frees the profile.
 */
#include "formats/wma/wma_stage.h"

#include <cstring>

#include "formats/wma/codec_format_finder.h"
#include "platform/wmsdk/wm_profile_manager.h"
#include "util/wave_header.h"

namespace {

constexpr uint16_t kWmaTag = 0x161;
std::unique_ptr<Stage> makeWmaStage(const ConvertParams& request, const StageSettings& settings) {
    return std::make_unique<WmaStage>(WmaOptions::fromRequest(request), settings.outputFile);
}

}  // namespace

const OutputEntry kWmaOutputEntry = {
    .type = SX_OUTPUT_WMA,
    .makeStage = makeWmaStage,
    .blocks = WriterBlocks::AnyFromOwnSizeSources,
};

WmaStage::WmaStage(const WmaOptions& options, FileWrapper* outputFile)
    : options_(options), outputFile_(outputFile) {}

WmaStage::~WmaStage() {
    close();
}

HRESULT WmaStage::open(const WAVEFORMATEX* inputFormat, const void*, uint32_t bufferSize,
                       DualString inName, DualString outName, uint32_t nextBlock, Stage* nextStage,
                       int32_t) {
    position.store(0);
    paused.store(0);
    cancelled.store(0);
    blockSize = bufferSize;
    inputName = std::move(inName);
    outputName = std::move(outName);
    nextBlockSize = nextBlock;
    WAVEFORMATEX pcm{};
    // No input format means that this stage is the source, so the format comes from the file and a
    // file name is required.
    if (inputFormat == nullptr) {
        if (inputName.empty()) {
            return E_INVALIDARG;
        }
        const HRESULT r = source_.open(inputName);
        if (failed(r)) {
            close();
            return r;
        }
        streamFormat_ = source_.format();
        std::memcpy(&pcm, streamFormat_.data(), sizeof pcm);
    } else {
        // The writer is given 16-bit samples at the input's rate and channels, whatever sample
        // size the input format states.
        pcm = makePcmFormat(inputFormat->nSamplesPerSec, 16, inputFormat->nChannels);
        streamFormat_.assign(reinterpret_cast<const uint8_t*>(&pcm),
                             reinterpret_cast<const uint8_t*>(&pcm) + sizeof pcm);
    }

    HRESULT status = 1;  // no writer: what arrives is dropped
    if (!outputName.empty()) {
        // A channel count of 0 in the options selects stereo.
        const uint16_t channels = options_.channels == 0 ? 2 : options_.channels;
        status = buildProfile(options_.kbps * 1000, options_.sampleRate, channels);
        if (failed(status)) {
            close();
            return status;
        }
        writer_ = std::make_unique<WmaWriter>();
        status = writer_->open(outputName, outputFile_, profile_.get(), pcm);
    }
    next = nextStage;
    firstBlock = true;
    // The loop runs only if this stage opened the source above. A failure of the loop takes
    // precedence; otherwise the earlier status is kept, including the 1 for no writer.
    if (succeeded(status) && !inputName.empty() && source_.isOpen()) {
        const HRESULT r = runSourceLoop();
        return failed(r) ? r : status;
    }
    return status;
}

HRESULT WmaStage::buildProfile(uint32_t bitrate, uint32_t rate, uint32_t channels) {
    std::unique_ptr<WmProfileManager> manager;
    HRESULT r = WMCreateProfileManager(&manager);
    if (succeeded(r)) {
        r = manager->CreateEmptyProfile(WMT_VER_4_0, &profile_);
    }
    if (succeeded(r)) {
        r = profile_->SetName(kProfileName);
    }
    if (failed(r)) {
        return r;
    }
    CodecFormatFinder finder;
    r = finder.find(kWmaTag, bitrate, rate, channels, 0);
    // A search that succeeds but finds no format is reported like a failed one: no suitable codec
    // is installed.
    if (failed(r) || finder.found() == nullptr) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    // The media type below only points at these bytes, so the copy has to live until SetMediaType
    // has been called.
    std::vector<uint8_t> format(finder.foundSize());
    std::memcpy(format.data(), finder.found(), format.size());
    const WAVEFORMATEX& found = *finder.found();
    WM_MEDIA_TYPE type{};
    type.majortype = WMMEDIATYPE_Audio;
    type.subtype = waveSubtype(found.wFormatTag);
    type.bFixedSizeSamples = 1;
    type.bTemporalCompression = 0;
    type.lSampleSize = found.nBlockAlign;
    type.formattype = WMFORMAT_WaveFormatEx;
    type.pUnk = nullptr;
    // WAVEFORMATEX takes 18 bytes and the codec's extra data follows it: a cbSize of 10 gives 28.
    type.cbFormat = static_cast<uint32_t>(found.cbSize) + 18;
    type.pbFormat = format.data();

    std::unique_ptr<WmStreamConfig> stream;
    r = profile_->CreateNewStream(WMMEDIATYPE_Audio, &stream);
    if (succeeded(r)) {
        r = stream->SetStreamNumber(1);
    }
    if (succeeded(r)) {
        r = stream->SetStreamName(kStreamName);
    }
    if (succeeded(r)) {
        r = stream->SetConnectionName(kConnectionName);
    }
    if (succeeded(r)) {
        // The stream takes the bit rate of the format found, converted from bytes: 16000 bytes a
        // second become 128000 bits.
        r = stream->SetBitrate(found.nAvgBytesPerSec * 8);
    }
    if (succeeded(r)) {
        r = stream->mediaProps()->SetMediaType(&type);
    }
    if (succeeded(r)) {
        // The stream joins the profile last, once its number, names, bit rate and media type are
        // set.
        r = profile_->AddStream(stream.get());
    }
    return r;
}

HRESULT WmaStage::produce(PcmBuffer& buffer) {
    return produceFrom(source_, buffer, blockSize);
}

HRESULT WmaStage::transform(PcmBuffer& input, PcmBuffer&) {
    // Without a writer, or after it has ended, the block is emptied and reported as handled, so
    // the chain keeps running.
    if (writer_ == nullptr || writer_->ended()) {
        input.clear();
        return S_OK;
    }
    // The second argument is true for a block shorter than blockSize and false for a full one.
    return writer_->writeSample(input, input.size() < blockSize);
}

HRESULT WmaStage::flush(PcmBuffer&) {
    return S_OK;
}

HRESULT WmaStage::close() {
    HRESULT r = S_OK;
    // The writer was opened with a plain pointer to the profile, so it is closed and destroyed
    // first. Its status is the one returned; a second call, such as the destructor's, finds no
    // writer and returns S_OK.
    if (writer_ != nullptr) {
        r = writer_->close();
        writer_.reset();
    }
    profile_.reset();
    source_.close();
    streamFormat_.clear();
    return r;
}
