/*
 * Encodes 48 kHz PCM into an Ogg Opus file with libopusenc. open checks the format, opens the
 * output and creates the encoder; transform turns the samples into floats in Vorbis channel order
 * and feeds them in portions. Finished pages come back through writeCallback, which can only
 * report a flag, so the real error travels in writeStatus_ to transform and endStream. The stream
 * must be ended before release, which resets both that status and the output handle.
 */
#include "formats/opus/opus_output_stage.h"

#include <opus/opusenc.h>

#include <algorithm>
#include <cmath>

#include "formats/ogg/ogg_stage.h"
#include "util/vorbis_channel_order.h"

namespace {

// Frames handed to the encoder at a time.
constexpr uint32_t kFramesPerWrite = 4096;
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kOpusRate = 48000;

std::unique_ptr<Stage> makeOpusOutputStage(const ConvertParams& request,
                                           const StageSettings& settings) {
    return std::make_unique<OpusOutputStage>(OpusOptions::fromRequest(request),
                                             settings.outputFile);
}

}  // namespace

uint32_t OpusOptions::encoderBitrate() const {
    // An explicit bit rate wins over the quality.
    if (bitrate != 0) {
        return bitrate;
    }
    const uint32_t count = channels != 0 ? channels : 2;
    // Gives a level from 0 to 9. If vorbisQuality returns 0.5, the level is 4 and the rate 32000 +
    // 64000 = 96000 for stereo, or half of that for mono. Rounding keeps a product just below a
    // whole number from losing a level.
    const auto level = static_cast<uint32_t>(
        std::lround(std::clamp(vorbisQuality(quality) - 0.1f, 0.0f, 0.9f) * 10));
    return (32000 + 16000 * level) * count / 2;
}

OpusOutputStage::OpusOutputStage(const OpusOptions& options, FileWrapper* outputFile)
    : options_(options), outputFile_(outputFile) {}

OpusOutputStage::~OpusOutputStage() {
    // A stream that could not be ended is discarded, and this must come before release resets the
    // handle. After close() the encoder is gone and the status is S_OK, so nothing is discarded
    // then.
    if (failed(endStream())) {
        outputHandle_.discard();
    }
    release();
}

int OpusOutputStage::writeCallback(void* user, const unsigned char* data, int32_t length) {
    auto* stage = static_cast<OpusOutputStage*>(user);
    // After the first failure nothing more is written, which keeps the first error and puts no
    // page behind a gap. A non-zero result tells libopusenc that the write failed.
    if (failed(stage->writeStatus_)) {
        return 1;
    }
    if (!stage->outputHandle_->writeAll(data, static_cast<size_t>(length))) {
        stage->writeStatus_ = stage->outputHandle_->error();
        return 1;
    }
    return 0;
}

int OpusOutputStage::closeCallback(void*) {
    return 0;  // the stage closes the file
}

HRESULT OpusOutputStage::open(const WAVEFORMATEX* inputFormat, const void*, uint32_t, DualString,
                              DualString name, uint32_t nextSize, Stage* nextStage, int32_t) {
    position.store(0);
    if (inputFormat == nullptr || name.empty()) {
        return E_INVALIDARG;
    }
    streamFormat_ = *inputFormat;
    streamFormat_.cbSize = 0;
    // Uses the same default of two channels as encoderBitrate, so the rate fits the stream.
    const uint32_t channels = options_.channels != 0 ? options_.channels : 2;
    const uint32_t bits = streamFormat_.wBitsPerSample;
    // Nothing is resampled or remixed here, so rate and channels must match exactly; transform
    // also steps through the input by nBlockAlign.
    if (streamFormat_.wFormatTag != WAVE_FORMAT_PCM ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        streamFormat_.nChannels != channels || channels > kMaxChannels ||
        streamFormat_.nBlockAlign != channels * (bits / 8) ||
        streamFormat_.nSamplesPerSec != kOpusRate) {
        return E_INVALIDARG;
    }
    outputName = name;
    const HRESULT opened = outputHandle_.open(outputFile_, outputName);
    if (failed(opened)) {
        release();
        return opened;
    }
    static constexpr OpusEncCallbacks kCallbacks = {writeCallback, closeCallback};
    OggOpusComments* comments = ope_comments_create();
    if (comments == nullptr) {
        release();
        return E_OUTOFMEMORY;
    }
    int error = OPE_OK;
    // Mapping family 0 for mono and stereo, 1 (Vorbis order) for more.
    encoder_ =
        ope_encoder_create_callbacks(&kCallbacks, this, comments, kOpusRate,
                                     static_cast<int>(channels), channels > 2 ? 1 : 0, &error);
    // The encoder works with its own copy, so the comments are freed whether or not it was
    // created.
    ope_comments_destroy(comments);
    if (encoder_ == nullptr) {
        release();
        return error == OPE_ALLOC_FAIL ? E_OUTOFMEMORY : SX_E_UNSUPPORTED_OUTPUT;
    }
    // Both must be set before the first samples, because the serial number goes into the first
    // page.
    if (ope_encoder_ctl(encoder_, OPE_SET_SERIALNO(nextOggSerialNumber())) != OPE_OK ||
        ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(static_cast<opus_int32>(
                                      options_.encoderBitrate()))) != OPE_OK) {
        release();
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    samples_ = std::make_unique<float[]>(static_cast<size_t>(kFramesPerWrite) * channels);
    blockSize = 0;
    nextBlockSize = nextSize;
    next = nextStage;
    firstBlock = true;
    return S_OK;
}

HRESULT OpusOutputStage::transform(PcmBuffer& input, PcmBuffer&) {
    if (encoder_ == nullptr) {
        return E_UNEXPECTED;
    }
    // A write error is lasting: every later call returns it until release clears it.
    if (failed(writeStatus_)) {
        return writeStatus_;
    }
    const uint32_t frameBytes = streamFormat_.nBlockAlign;
    const uint32_t channels = streamFormat_.nChannels;
    const uint32_t bits = streamFormat_.wBitsPerSample;
    const uint32_t bytesPerSample = bits / 8;
    // Only whole frames are taken: of 1026 bytes in 4-byte frames, 256 frames are encoded and 2
    // bytes stay in input.
    const uint32_t frames = input.size() / frameBytes;
    const bool reorder = vorbisOrderDiffers(channels);
    const uint8_t* in = input.data();
    for (uint32_t done = 0; done < frames;) {
        // 10000 frames go out as 4096, 4096 and 1808, which never exceeds the samples_ buffer.
        const uint32_t count = std::min(frames - done, kFramesPerWrite);
        const uint8_t* from = in + static_cast<size_t>(done) * frameBytes;
        float* to = samples_.get();
        for (uint32_t f = 0; f < count; ++f, from += frameBytes) {
            for (uint32_t v = 0; v < channels; ++v) {
                // The encoder wants Vorbis order, so v is the slot filled and w the WAVE slot it
                // is read from.
                const uint32_t w = reorder ? waveIndexOfVorbisChannel(channels, v) : v;
                *to++ = pcmSampleAsFloat(from + w * bytesPerSample, bits);
            }
        }
        const int status =
            ope_encoder_write_float(encoder_, samples_.get(), static_cast<int>(count));
        // Counted before the check, so a portion that failed is consumed as well.
        done += count;
        if (status != OPE_OK || failed(writeStatus_)) {
            input.consume(done * frameBytes);
            return failed(writeStatus_) ? writeStatus_ : E_FAIL;
        }
    }
    input.consume(frames * frameBytes);
    return S_OK;
}

HRESULT OpusOutputStage::close() {
    // The status has to be saved first, since release sets writeStatus_ back to S_OK.
    const HRESULT status = endStream();
    release();
    return status;
}

HRESULT OpusOutputStage::endStream() {
    // Draining encodes the buffered rest and writes the last pages, so the callback can still fail
    // in it. The second look at writeStatus_ keeps that code from being replaced by E_FAIL.
    if (encoder_ != nullptr && succeeded(writeStatus_) && ope_encoder_drain(encoder_) != OPE_OK &&
        succeeded(writeStatus_)) {
        writeStatus_ = E_FAIL;
    }
    if (encoder_ != nullptr) {
        ope_encoder_destroy(encoder_);  // drained: nothing more is written
        encoder_ = nullptr;
    }
    return writeStatus_;
}

void OpusOutputStage::release() {
    // Frees an encoder that open has to give up undrained; after endStream there is none left.
    if (encoder_ != nullptr) {
        ope_encoder_destroy(encoder_);
        encoder_ = nullptr;
    }
    // Comes after the encoder is destroyed, because its callback writes through this handle.
    outputHandle_.reset();
    samples_.reset();
    writeStatus_ = S_OK;
}

const OutputEntry kOpusOutputEntry = {
    .type = SX_OUTPUT_OPUS,
    .makeStage = makeOpusOutputStage,
    .pcmRate = kOpusRate,
    .file = OutputFile::Streamable,
};
