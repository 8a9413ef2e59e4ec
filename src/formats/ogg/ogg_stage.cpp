#include "formats/ogg/ogg_stage.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>

#include "util/file_ops.h"
#include "util/vorbis_channel_order.h"
#include "util/wave_header.h"

namespace {

// The start of this process's serial numbers: the system's random source,
// or the clock where it has none.
uint32_t firstSerialIndex() {
    try {
        return std::random_device()();
    } catch (...) {
        return static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
}

// Frames handed to the encoder at a time, so that its buffer stays small
// whatever size of input arrives.
constexpr uint32_t kFramesPerWrite = 4096;

std::unique_ptr<Stage> makeOggStage(const ConvertParams& request, const StageSettings& settings) {
    return std::make_unique<OggStage>(OggOptions::fromRequest(request), settings.outputFile);
}

}  // namespace

// Serial numbers within 0..32767 from a generator of the stage's own, so that
// the host's rand() sequence is left alone. A counter from a random start,
// through a fixed permutation of 0..32767: streams written one after another
// by a process never share a number.
int nextOggSerialNumber() {
    static std::atomic<uint32_t> index{firstSerialIndex()};
    const uint32_t n = index.fetch_add(1, std::memory_order_relaxed);
    // An odd factor and an offset permute the 15-bit values.
    return static_cast<int>((n * 20077u + 11117u) & 0x7FFFu);
}

float vorbisQuality(uint32_t qualityNumber) {
    float q = static_cast<float>(qualityNumber);
    while (q >= 1.0f) {
        q = q * 0.1f;
    }
    return q + 0.1f;
}

float pcmSampleAsFloat(const uint8_t* p, uint32_t bits) {
    switch (bits) {
        case 8:
            return (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
        case 16:
            return static_cast<int16_t>(getLe16(p)) * (1.0f / 32768.0f);
        case 24: {
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                   static_cast<uint32_t>(p[1]) << 16 |
                                                   static_cast<uint32_t>(p[2]) << 24);
            return static_cast<float>(v >> 8) * (1.0f / 8388608.0f);
        }
        default:
            return static_cast<float>(static_cast<int32_t>(getLe32(p))) * (1.0f / 2147483648.0f);
    }
}

OggStage::OggStage(const OggOptions& options, FileWrapper* outputFile)
    : options_(options), outputFile_(outputFile) {}

OggStage::~OggStage() {
    // Nobody can hear of a failure here: remove the incomplete file, so that
    // it is never put in place as a finished output.
    if (failed(endStream())) {
        outputHandle_.discard();
    }
    release();
}

HRESULT OggStage::open(const WAVEFORMATEX* inputFormat, const void*, uint32_t, DualString,
                       DualString name, uint32_t nextSize, Stage* nextStage, int32_t) {
    position.store(0);
    // The stage encodes what the stage before it delivers; it never reads a
    // file of its own.
    if (inputFormat == nullptr || name.empty()) {
        return E_INVALIDARG;
    }
    streamFormat_ = *inputFormat;
    streamFormat_.cbSize = 0;
    encoderChannels_ = options_.channels != 0 ? options_.channels : 2;
    // Exactly the encoder's channels and rate must arrive, as whole frames of
    // integer PCM.
    const uint32_t bits = streamFormat_.wBitsPerSample;
    if (streamFormat_.wFormatTag != WAVE_FORMAT_PCM ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        streamFormat_.nChannels != encoderChannels_ ||
        streamFormat_.nBlockAlign != encoderChannels_ * (bits / 8) ||
        streamFormat_.nSamplesPerSec != options_.sampleRate) {
        return E_INVALIDARG;
    }

    outputName = name;
    const HRESULT opened = outputHandle_.open(outputFile_, outputName);
    if (failed(opened)) {
        release();
        return opened;
    }

    vorbis_info_init(&vorbisInfo_);
    infoReady_ = true;
    const auto channels = static_cast<long>(encoderChannels_);
    const auto rate = static_cast<long>(options_.sampleRate);
    const int setup =
        options_.bitrate != 0
            ? vorbis_encode_init(
                  &vorbisInfo_, channels, rate, static_cast<long>(options_.maxBitrate),
                  static_cast<long>(options_.bitrate), static_cast<long>(options_.minBitrate))
            : vorbis_encode_init_vbr(&vorbisInfo_, channels, rate, vorbisQuality(options_.quality));
    if (setup != 0) {
        release();
        return SX_E_UNSUPPORTED_OUTPUT;  // the encoder refuses the settings
    }
    // No comments: the comment header holds only the library's vendor string.
    vorbis_comment_init(&vorbisComment_);
    if (vorbis_analysis_init(&dspState_, &vorbisInfo_) != 0) {
        vorbis_comment_clear(&vorbisComment_);
        release();
        return E_OUTOFMEMORY;
    }
    vorbis_block_init(&dspState_, &vorbisBlock_);
    encoderReady_ = true;

    serial_ = nextOggSerialNumber();
    ogg_stream_init(&oggStream_, serial_);
    streamReady_ = true;

    // The identification packet alone on the first page, the comment and
    // codebook packets on the next, and the audio from a fresh page on.
    ogg_packet identification;
    ogg_packet comment;
    ogg_packet codebooks;
    vorbis_analysis_headerout(&dspState_, &vorbisComment_, &identification, &comment, &codebooks);
    ogg_stream_packetin(&oggStream_, &identification);
    ogg_stream_packetin(&oggStream_, &comment);
    ogg_stream_packetin(&oggStream_, &codebooks);
    while (ogg_stream_flush(&oggStream_, &oggPage_) != 0) {
        const HRESULT status = writePage(oggPage_);
        if (failed(status)) {
            release();
            return status;
        }
    }

    blockSize = 0;
    nextBlockSize = nextSize;
    next = nextStage;
    firstBlock = true;
    return S_OK;
}

HRESULT OggStage::transform(PcmBuffer& input, PcmBuffer&) {
    if (!encoderReady_) {
        return E_UNEXPECTED;
    }
    if (failed(writeStatus_)) {
        return writeStatus_;
    }
    const uint32_t frameBytes = streamFormat_.nBlockAlign;
    const uint32_t frames = input.size() / frameBytes;
    const uint32_t bytesPerSample = streamFormat_.wBitsPerSample / 8u;
    const uint32_t bits = streamFormat_.wBitsPerSample;
    const bool reorder = vorbisOrderDiffers(encoderChannels_);
    const uint8_t* in = input.data();
    for (uint32_t done = 0; done < frames;) {
        const uint32_t count = std::min(frames - done, kFramesPerWrite);
        float** channelsOut = vorbis_analysis_buffer(&dspState_, static_cast<int>(count));
        const uint8_t* frame = in + static_cast<size_t>(done) * frameBytes;
        for (uint32_t v = 0; v < encoderChannels_; ++v) {
            const uint32_t w = reorder ? waveIndexOfVorbisChannel(encoderChannels_, v) : v;
            float* to = channelsOut[v];
            const uint8_t* from = frame + w * bytesPerSample;
            if (bits == 16) {
                for (uint32_t f = 0; f < count; ++f, from += frameBytes) {
                    to[f] = static_cast<int16_t>(getLe16(from)) * (1.0f / 32768.0f);
                }
            } else {
                for (uint32_t f = 0; f < count; ++f, from += frameBytes) {
                    to[f] = pcmSampleAsFloat(from, bits);
                }
            }
        }
        vorbis_analysis_wrote(&dspState_, static_cast<int>(count));
        done += count;
        const HRESULT status = drainEncoder();
        if (failed(status)) {
            input.consume(done * frameBytes);
            return status;
        }
    }
    // A partial frame at the end waits for the rest of its bytes.
    input.consume(frames * frameBytes);
    return S_OK;
}

HRESULT OggStage::drainEncoder() {
    while (vorbis_analysis_blockout(&dspState_, &vorbisBlock_) == 1) {
        vorbis_analysis(&vorbisBlock_, nullptr);
        vorbis_bitrate_addblock(&vorbisBlock_);
        while (vorbis_bitrate_flushpacket(&dspState_, &oggPacket_) == 1) {
            ogg_stream_packetin(&oggStream_, &oggPacket_);
            while (!endWritten_ && ogg_stream_pageout(&oggStream_, &oggPage_) != 0) {
                const HRESULT status = writePage(oggPage_);
                if (failed(status)) {
                    return status;
                }
                endWritten_ = ogg_page_eos(&oggPage_) != 0;
            }
        }
    }
    return writeStatus_;
}

HRESULT OggStage::writePage(const ogg_page& page) {
    if (failed(writeStatus_)) {
        return writeStatus_;
    }
    if (!outputHandle_->writeAll(page.header, static_cast<size_t>(page.header_len)) ||
        !outputHandle_->writeAll(page.body, static_cast<size_t>(page.body_len))) {
        writeStatus_ = outputHandle_->error();
    }
    return writeStatus_;
}

HRESULT OggStage::close() {
    const HRESULT status = endStream();
    release();
    return status;
}

HRESULT OggStage::endStream() {
    if (encoderReady_) {
        // The end of the input: the encoder flushes its last blocks, and the
        // last packet ends the stream.
        vorbis_analysis_wrote(&dspState_, 0);
        drainEncoder();
        if (!endWritten_) {
            while (ogg_stream_flush(&oggStream_, &oggPage_) != 0) {
                if (failed(writePage(oggPage_))) {
                    break;
                }
            }
        }
    }
    return writeStatus_;
}

void OggStage::release() {
    outputHandle_.reset();
    if (streamReady_) {
        ogg_stream_clear(&oggStream_);
    }
    if (encoderReady_) {
        vorbis_block_clear(&vorbisBlock_);
        vorbis_dsp_clear(&dspState_);
        vorbis_comment_clear(&vorbisComment_);
    }
    if (infoReady_) {
        vorbis_info_clear(&vorbisInfo_);
    }
    streamReady_ = false;
    encoderReady_ = false;
    infoReady_ = false;
    endWritten_ = false;
    writeStatus_ = S_OK;
}

const OutputEntry kOggOutputEntry = {
    .type = SX_OUTPUT_OGG,
    .makeStage = makeOggStage,
    .file = OutputFile::Streamable,
};
