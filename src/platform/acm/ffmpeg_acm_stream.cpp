/*
 * Converts audio by passing source bytes through a libavcodec decoder and then libswresample,
 * which produces the target's sample type, rate and channels. MPEG sources are first cut into
 * frames by a parser; the others go in as blocks whose size plan() works out from the source
 * record. The stream is pulled along by convert(): output goes straight into the caller's buffer
 * while there is room, and the rest waits in pending_, which stops further source from being
 * taken. At the end of a stream the parser, the decoder and the resampler are emptied in that
 * order, and the next source data resets them.
 */
#include "platform/acm/ffmpeg_acm_stream.h"

#include <algorithm>
#include <cstring>

#include "util/ffmpeg_library.h"

namespace {

constexpr uint32_t kMaxChannels = 64;  // the resampler's limit
constexpr uint32_t kMaxRate = 1000000;
// Upper bound on the bytes of sample-coded source handed to the decoder at once, which also bounds
// how much output a single step can leave waiting.
constexpr uint32_t kMaxPcmPacket = 1u << 20;
// The length of an MPEG 1 Layer II or III frame; size() adds two of them as its margin.
constexpr uint32_t kMpegFrameSamples = 1152;
// The shortest MPEG audio frame is 24 bytes for 576 samples.
constexpr uint32_t kMpegSamplesPerByte = 24;
// Any other bit makes checkConvert refuse the call.
constexpr uint32_t kKnownFlags =
    ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;

// None maps to AV_CODEC_ID_NONE, which plan() turns into ACMERR_NOTPOSSIBLE.
AVCodecID pcmCodec(SampleKind kind) {
    switch (kind) {
        case SampleKind::U8:
            return AV_CODEC_ID_PCM_U8;
        case SampleKind::S16:
            return AV_CODEC_ID_PCM_S16LE;
        case SampleKind::S24:
            return AV_CODEC_ID_PCM_S24LE;
        case SampleKind::S32:
            return AV_CODEC_ID_PCM_S32LE;
        case SampleKind::F32:
            return AV_CODEC_ID_PCM_F32LE;
        case SampleKind::F64:
            return AV_CODEC_ID_PCM_F64LE;
        case SampleKind::None:
            break;
    }
    return AV_CODEC_ID_NONE;
}

// The formats chosen are the interleaved ones, not their planar variants; resample() relies on
// that when it passes a single output plane. FFmpeg has no 24-bit sample format, hence S32 for
// S24.
AVSampleFormat resamplerOutput(SampleKind kind) {
    switch (kind) {
        case SampleKind::U8:
            return AV_SAMPLE_FMT_U8;
        case SampleKind::S16:
            return AV_SAMPLE_FMT_S16;
        case SampleKind::S24:  // packed from the top three bytes afterwards
        case SampleKind::S32:
            return AV_SAMPLE_FMT_S32;
        case SampleKind::F32:
            return AV_SAMPLE_FMT_FLT;
        case SampleKind::F64:
            return AV_SAMPLE_FMT_DBL;
        case SampleKind::None:
            break;
    }
    return AV_SAMPLE_FMT_NONE;
}

// Only running out of memory keeps a code of its own; other library errors become the general one.
HRESULT avError(int error) {
    return acmResult(error == AVERROR(ENOMEM) ? MMSYSERR_NOMEM : MMSYSERR_ERROR);
}

// Rounds up: ceilDiv(10, 4) is 13 / 4 = 3. A zero divisor gives 0 instead of a division fault.
uint64_t ceilDiv(uint64_t a, uint64_t b) {
    return b == 0 ? 0 : (a + b - 1) / b;
}

}  // namespace

FfmpegAcmStream::~FfmpegAcmStream() {
    // The library is loaded before anything below is allocated, so a null here means there is
    // nothing to free, as for a PCM stream that never converted.
    if (ffmpeg_ == nullptr) {
        return;
    }
    // The library's free functions accept pointers that are still null, so a stream whose
    // openCodec stopped halfway is released the same way.
    ffmpeg().swr_free(&resampler_);
    if (parser_ != nullptr) {
        ffmpeg().av_parser_close(parser_);
    }
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().av_packet_free(&packet_);
    ffmpeg().avcodec_free_context(&codec_);
}

HRESULT FfmpegAcmStream::open(const void* source, size_t sourceSize, const void* target,
                              size_t targetSize, std::unique_ptr<AcmStream>* stream) {
    if (stream == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    // Emptied first, so after a failure the caller does not still hold an earlier stream.
    stream->reset();
    const WaveFormatInfo from = WaveFormatInfo::describe(source, sourceSize);
    const WaveFormatInfo to = WaveFormatInfo::describe(target, targetSize);
    std::unique_ptr<FfmpegAcmStream> made(new (std::nothrow) FfmpegAcmStream);
    if (made == nullptr) {
        return acmResult(MMSYSERR_NOMEM);
    }
    const HRESULT r = made->init(from, to);
    if (failed(r)) {
        return r;
    }
    *stream = std::move(made);
    return S_OK;
}

// Runs the same steps as open on a temporary object, whose destructor releases the codec. A PCM
// source is decided by plan() alone, while other formats need the decoder to be opened, because it
// may still reject the record.
HRESULT FfmpegAcmStream::query(const void* source, size_t sourceSize, const void* target,
                               size_t targetSize) {
    const WaveFormatInfo from = WaveFormatInfo::describe(source, sourceSize);
    const WaveFormatInfo to = WaveFormatInfo::describe(target, targetSize);
    FfmpegAcmStream probe;
    const HRESULT r = probe.plan(from, to);
    if (failed(r) || from.isPcm()) {
        return r;
    }
    return probe.openCodec(from);
}

// For a compressed source the decoder is opened at once, so open() reports a record it rejects.
// For PCM the record is only kept, and the first convert() opens the codec from it.
HRESULT FfmpegAcmStream::init(const WaveFormatInfo& source, const WaveFormatInfo& target) {
    const HRESULT r = plan(source, target);
    if (failed(r) || !source.isPcm()) {
        return failed(r) ? r : openCodec(source);
    }
    pcmSource_ = source;
    // The copy does not own the extra data and will be used after open() has returned, so the
    // pointer is dropped. The zero size makes openCodec skip the extra data.
    pcmSource_.extra = nullptr;
    pcmSource_.extraSize = 0;
    return S_OK;
}

// Chooses the decoder and the block geometry from the two records alone, without loading the
// library. It must succeed before openCodec, which reads codecId_, sourceChannels_ and streaming_
// from here.
HRESULT FfmpegAcmStream::plan(const WaveFormatInfo& source, const WaveFormatInfo& target) {
    const HRESULT notPossible = acmResult(ACMERR_NOTPOSSIBLE);
    if (!target.isPcm() || target.channels > kMaxChannels || target.rate > kMaxRate) {
        return notPossible;
    }
    if (source.channels == 0 || source.channels > kMaxChannels || source.rate == 0 ||
        source.rate > kMaxRate) {
        return notPossible;
    }
    const uint32_t channels = source.channels;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (source.isPcm()) {
        id = pcmCodec(source.kind);
        blockBytes_ = source.frameBytes();
    } else {
        // The codecs decode; rate and channel changes are for PCM sources.
        if (target.rate != source.rate || target.channels != source.channels) {
            return notPossible;
        }
        switch (source.tag) {
            case kWaveFormatAlaw:
            case kWaveFormatMulaw:
                id = source.tag == kWaveFormatAlaw ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW;
                // One byte per sample, so a block is one sample for each channel.
                blockBytes_ = channels;
                break;
            case kWaveFormatImaAdpcm: {
                const uint32_t bits = source.bitsPerSample;
                // Code sizes of 2 to 5 bits are taken, and the block must be longer than its 4
                // header bytes per channel.
                if (bits < 2 || bits > 5 || source.blockAlign <= 4 * channels) {
                    return notPossible;
                }
                id = AV_CODEC_ID_ADPCM_IMA_WAV;
                blockBytes_ = source.blockAlign;
                // After the header's one sample, each group of bits * channels bytes holds 8
                // samples per channel; an incomplete group counts for nothing. A mono 4-bit block
                // of 1024 bytes gives 1 + 1020 / 4 * 8 = 2041.
                samplesPerBlock_ = 1 + (source.blockAlign - 4 * channels) / (bits * channels) * 8;
                // Lets decodeBlocks decode a cut-off last block instead of dropping it.
                shortBlockOk_ = true;
                break;
            }
            case kWaveFormatAdpcm:
                // Smaller blocks could not hold the 7 header bytes per channel, and the
                // subtraction below relies on this check to stay above zero.
                if (source.blockAlign < 7 * channels) {
                    return notPossible;
                }
                id = AV_CODEC_ID_ADPCM_MS;
                blockBytes_ = source.blockAlign;
                // The 7-byte header holds two samples, as much as one data byte, so counting 6
                // header bytes gives the right sum: 1024 mono bytes hold 1018 * 2 = 2036 samples.
                samplesPerBlock_ = (source.blockAlign - 6 * channels) * 2 / channels;
                shortBlockOk_ = true;
                break;
            case kWaveFormatGsm610:
                if (channels != 1 || source.blockAlign == 0) {
                    return notPossible;
                }
                id = AV_CODEC_ID_GSM_MS;
                blockBytes_ = source.blockAlign;
                // Two GSM frames of 160 samples each.
                samplesPerBlock_ = 320;
                break;
            case kWaveFormatMpeg: {
                // MPEG1WAVEFORMAT: fwHeadLayer 1, 2 or 4 first.
                const uint16_t layer =
                    source.extraSize >= 2
                        ? static_cast<uint16_t>(source.extra[0] | (source.extra[1] << 8))
                        : 2;
                // Without extra data the layer value is 2. Values other than 1 and 4, combinations
                // of layers among them, select the Layer II decoder.
                id = layer == 1 ? AV_CODEC_ID_MP1 : layer == 4 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_MP2;
                streaming_ = true;
                // At least 1, since a record with a block size of 0 would otherwise be refused
                // below, and size() divides by this value.
                blockBytes_ = std::max<uint32_t>(source.blockAlign, 1);
                break;
            }
            case kWaveFormatMpegLayer3:
                id = AV_CODEC_ID_MP3;
                streaming_ = true;
                blockBytes_ = std::max<uint32_t>(source.blockAlign, 1);
                break;
            default:
                return notPossible;
        }
    }
    // Catches a PCM record whose sample kind has no decoder.
    if (id == AV_CODEC_ID_NONE || blockBytes_ == 0) {
        return notPossible;
    }
    codecId_ = id;
    sourceRate_ = source.rate;
    sourceChannels_ = channels;
    sourceAvgBytes_ = source.avgBytesPerSec;
    targetKind_ = target.kind;
    targetRate_ = target.rate;
    targetChannels_ = target.channels;
    targetFrameBytes_ = target.frameBytes();
    return S_OK;
}

// Called by init and query for compressed sources and by convert for PCM. After a failure convert
// may call it again, so it first drops the frame, packet and context of the previous try.
HRESULT FfmpegAcmStream::openCodec(const WaveFormatInfo& source) {
    const HRESULT notPossible = acmResult(ACMERR_NOTPOSSIBLE);
    ffmpeg_ = loadFfmpeg();
    if (ffmpeg_ == nullptr) {
        return acmResult(MMSYSERR_NODRIVER);
    }
    // What a failed first try left.
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().av_packet_free(&packet_);
    ffmpeg().avcodec_free_context(&codec_);
    const auto id = static_cast<AVCodecID>(codecId_);
    const uint32_t channels = sourceChannels_;
    const AVCodec* codec = ffmpeg().avcodec_find_decoder(id);
    if (codec == nullptr) {
        return notPossible;
    }
    codec_ = ffmpeg().avcodec_alloc_context3(codec);
    packet_ = ffmpeg().av_packet_alloc();
    frame_ = ffmpeg().av_frame_alloc();
    if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
        return acmResult(MMSYSERR_NOMEM);
    }
    // The decoder reads these fields while it is being opened, so they and the extra data must be
    // set before avcodec_open2.
    codec_->sample_rate = static_cast<int>(source.rate);
    ffmpeg().av_channel_layout_default(&codec_->ch_layout, static_cast<int>(channels));
    codec_->block_align = source.blockAlign;
    codec_->bits_per_coded_sample = source.bitsPerSample;
    if (source.extraSize > 0) {
        // Allocated with the library's own allocator because avcodec_free_context releases it. The
        // zeroed padding is there because decoders may read beyond the data.
        codec_->extradata = static_cast<uint8_t*>(
            ffmpeg().av_mallocz(source.extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (codec_->extradata == nullptr) {
            return acmResult(MMSYSERR_NOMEM);
        }
        std::memcpy(codec_->extradata, source.extra, source.extraSize);
        codec_->extradata_size = static_cast<int>(source.extraSize);
    }
    if (ffmpeg().avcodec_open2(codec_, codec, nullptr) < 0) {
        return notPossible;
    }
    if (streaming_) {
        parser_ = ffmpeg().av_parser_init(id);
        if (parser_ == nullptr) {
            return notPossible;
        }
    }
    // When the decoder already knows its sample format, building the resampler now lets an
    // impossible conversion fail here. Otherwise emit() builds it from the first frame.
    if (codec_->sample_fmt != AV_SAMPLE_FMT_NONE &&
        failed(configureResampler(codec_->sample_fmt, static_cast<int>(source.rate)))) {
        return notPossible;
    }
    // Set last, so that after any failure above convert() tries to open the codec again.
    codecReady_ = true;
    return S_OK;
}

// Replaces the resampler and loses any samples the old one still holds, so emit() drains it first.
HRESULT FfmpegAcmStream::configureResampler(int format, int rate) {
    ffmpeg().swr_free(&resampler_);
    // No decoded frame has format -1, so if the setup below fails the next frame triggers a new
    // one.
    resamplerFormat_ = -1;
    AVChannelLayout in;
    AVChannelLayout out;
    ffmpeg().av_channel_layout_default(&in, static_cast<int>(sourceChannels_));
    ffmpeg().av_channel_layout_default(&out, static_cast<int>(targetChannels_));
    if (ffmpeg().swr_alloc_set_opts2(&resampler_, &out, resamplerOutput(targetKind_),
                                     static_cast<int>(targetRate_), &in,
                                     static_cast<AVSampleFormat>(format), rate, 0, nullptr) < 0 ||
        ffmpeg().swr_init(resampler_) < 0) {
        ffmpeg().swr_free(&resampler_);
        return acmResult(ACMERR_NOTPOSSIBLE);
    }
    // Remembered only once the resampler works; emit() compares each frame with these two values.
    resamplerFormat_ = format;
    resamplerRate_ = rate;
    return S_OK;
}

// Estimates in 64 bits and refuses results beyond 32. The source direction rounds up so that the
// room suffices, and the destination direction rounds down so that the output fits, though it
// never goes below one block.
HRESULT FfmpegAcmStream::size(uint32_t bytes, uint32_t flags, uint32_t* result) const {
    if (result == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    if ((flags & ~ACM_STREAMSIZEF_DESTINATION) != 0) {
        return acmResult(MMSYSERR_INVALFLAG);
    }
    uint64_t answer = 0;
    if (flags == ACM_STREAMSIZEF_SOURCE) {
        uint64_t frames = 0;
        if (streaming_) {
            // The record's byte rate tells how long the source plays: 1000 bytes at 16000 bytes a
            // second and 44100 Hz are 2757 samples after rounding up. Without a byte rate the
            // densest possible frame is assumed.
            frames = sourceAvgBytes_ != 0
                         ? ceilDiv(static_cast<uint64_t>(bytes) * sourceRate_, sourceAvgBytes_)
                         : static_cast<uint64_t>(bytes) * kMpegSamplesPerByte;
            // A frame held by the parser, and one more for rounding.
            frames += 2 * kMpegFrameSamples;
        } else {
            // A partial block counts as a whole one: 3000 bytes in blocks of 1024 bytes and 2041
            // samples give 3 * 2041 = 6123.
            frames = ceilDiv(bytes, blockBytes_) * samplesPerBlock_;
        }
        // 441 frames from 44100 to 48000 Hz become 480, and 544 with the resampler's allowance.
        uint64_t outFrames = ceilDiv(frames * targetRate_, sourceRate_);
        if (targetRate_ != sourceRate_) {
            outFrames += 64;  // what the resampler may hold back and release
        }
        // Waiting output is included because the next convert() writes it to the buffer first.
        answer = outFrames * targetFrameBytes_ + pendingBytes();
    } else {
        // For 10000 bytes of 16-bit mono and ADPCM blocks of 1024 bytes and 2041 samples, 5000
        // frames allow 2 whole blocks, so the answer is 2048.
        const uint64_t outFrames = bytes / targetFrameBytes_;
        const uint64_t frames = outFrames * sourceRate_ / targetRate_;
        if (streaming_) {
            // Whole blocks of the record, so that a reader asking for this
            // many bytes gets them all and only the last read is short.
            answer = sourceAvgBytes_ != 0 ? frames * sourceAvgBytes_ / sourceRate_ : bytes / 8;
            answer = std::max<uint64_t>(answer / blockBytes_, 1) * blockBytes_;
        } else {
            answer = std::max<uint64_t>(frames / samplesPerBlock_, 1) * blockBytes_;
        }
    }
    if (answer > UINT32_MAX) {
        return acmResult(ACMERR_NOTPOSSIBLE);
    }
    *result = static_cast<uint32_t>(answer);
    return S_OK;
}

// Only marks the header; the buffers are neither touched nor remembered, so they may be changed
// before convert().
HRESULT FfmpegAcmStream::prepareHeader(AcmStreamHeader& header) {
    if (header.cbStruct != sizeof(AcmStreamHeader)) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    header.fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return S_OK;
}

HRESULT FfmpegAcmStream::unprepareHeader(AcmStreamHeader& header) {
    if (header.cbStruct != sizeof(AcmStreamHeader)) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    if ((header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) {
        return acmResult(ACMERR_UNPREPARED);
    }
    header.fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return S_OK;
}

// Tests the header without changing it. A null buffer is allowed when its length is 0, as in a
// call that only flushes or only collects waiting output.
HRESULT FfmpegAcmStream::checkConvert(const AcmStreamHeader& header, uint32_t flags) const {
    if (header.cbStruct != sizeof(AcmStreamHeader)) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    if ((header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) {
        return acmResult(ACMERR_UNPREPARED);
    }
    if ((flags & ~kKnownFlags) != 0) {
        return acmResult(MMSYSERR_INVALFLAG);
    }
    if ((header.cbSrcLength > 0 && header.pbSrc == nullptr) ||
        (header.cbDstLength > 0 && header.pbDst == nullptr)) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    return S_OK;
}

HRESULT FfmpegAcmStream::convert(AcmStreamHeader& header, uint32_t flags) {
    HRESULT status = checkConvert(header, flags);
    if (failed(status)) {
        return status;
    }
    // A PCM stream gets here on its first conversion, and again after each failed attempt to open
    // the codec.
    if (!codecReady_) {
        const HRESULT opened = openCodec(pcmSource_);
        if (failed(opened)) {
            return opened;
        }
    }
    header.cbSrcLengthUsed = 0;
    header.cbDstLengthUsed = 0;
    header.fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    // deliver() writes through these three for the length of this call, so they must be set before
    // anything produces output.
    dst_ = header.pbDst;
    dstRoom_ = header.cbDstLength;
    dstUsed_ = 0;
    // Has to come before new source is decoded, or newer samples would overtake the older ones
    // still waiting.
    deliverPending();
    // After an END the decoder takes no more data until it is reset. A call without source leaves
    // it alone, so a caller can go on collecting the remaining output.
    if (ended_ && header.cbSrcLength > 0) {
        const HRESULT r = restart();
        if (failed(r)) {
            return r;
        }
    }
    const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
    const uint32_t length = header.cbSrcLength;
    uint32_t used = 0;
    status = streaming_ ? parseStream(header.pbSrc, length, &used)
                        : decodeBlocks(header.pbSrc, length, end, &used);
    // The end is handled only once all source has been taken. If waiting output stopped the loop
    // early, the caller passes the rest again with END. The test of ended_ keeps a repeated END
    // from flushing twice.
    if (succeeded(status) && end && used == length && !ended_) {
        status = finish();
    }
    if (failed(status)) {
        return status;
    }
    header.cbSrcLengthUsed = used;
    header.cbDstLengthUsed = dstUsed_;
    header.fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return S_OK;
}

// Moves a start offset forward instead of shifting the buffer: with 5000 bytes waiting and room
// for 2000, the offset becomes 2000 and 3000 bytes remain. The buffer is cleared once it has been
// read to its end.
void FfmpegAcmStream::deliverPending() {
    if (pendingBytes() == 0) {
        return;
    }
    const uint32_t n = std::min(pendingBytes(), dstRoom_);
    // With no room dst_ may be null, so the copy is skipped.
    if (n > 0) {
        std::memcpy(dst_, pending_.data() + pendingStart_, n);
    }
    dstUsed_ = n;
    pendingStart_ += n;
    if (pendingBytes() == 0) {
        pending_.clear();
        pendingStart_ = 0;
    }
}

// Feeds the source to the parser until it is used up or output has to wait. The parser keeps the
// start of an unfinished frame itself, so those bytes count as used and the caller must not pass
// them again.
HRESULT FfmpegAcmStream::parseStream(const uint8_t* src, uint32_t length, uint32_t* used) {
    if (pendingBytes() == 0 && length > 0) {
        // The parser may look at its input with the codec's padding.
        input_.assign(src, src + length);
        input_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    HRESULT status = S_OK;
    while (pendingBytes() == 0 && *used < length && succeeded(status)) {
        uint8_t* frame = nullptr;
        int frameSize = 0;
        // Returns how many bytes it took; frameSize stays 0 until a whole frame has been put
        // together.
        const int n = ffmpeg().av_parser_parse2(
            parser_, codec_, &frame, &frameSize, input_.data() + *used,
            static_cast<int>(length - *used), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (n < 0) {
            return avError(n);
        }
        *used += static_cast<uint32_t>(n);
        if (frameSize > 0) {
            // The frame lies in input_ or in the parser's own buffer, both padded.
            status = decode(frame, static_cast<size_t>(frameSize), true);
        } else if (n == 0) {
            // Neither bytes taken nor a frame found: going on would loop forever.
            break;
        }
    }
    return status;
}

// Gives the decoder one block at a time, or a large run of whole frames for sample codecs, and
// checks after each whether output had to wait. Source that is not taken stays uncounted in `used`
// for the next call.
HRESULT FfmpegAcmStream::decodeBlocks(const uint8_t* src, uint32_t length, bool end,
                                      uint32_t* used) {
    HRESULT status = S_OK;
    while (pendingBytes() == 0 && succeeded(status)) {
        const uint32_t available = length - *used;
        uint32_t take = 0;
        // Rounded down to whole frames: 4099 bytes of 16-bit stereo give 4096.
        if (samplesPerBlock_ == 1) {
            // Sample codecs: as many whole frames as there are.
            take = std::min(available, kMaxPcmPacket) / blockBytes_ * blockBytes_;
        } else if (available >= blockBytes_) {
            take = blockBytes_;
        }
        if (take == 0) {
            // The leftover counts as used even when it is not decoded, because convert() calls
            // finish() only after all source is used.
            if (end && available > 0) {
                // The partial block at the end of the stream.
                if (shortBlockOk_) {
                    status = decode(src + *used, available, false);
                }
                *used += available;
            }
            break;
        }
        status = decode(src + *used, take, false);
        *used += take;
    }
    return status;
}

// Sends one packet and passes on every frame that comes out of it. A size of 0 sends a null
// packet, which tells the decoder that the stream is over and makes it release delayed frames.
HRESULT FfmpegAcmStream::decode(const uint8_t* data, size_t size, bool padded) {
    if (data != nullptr && size > 0) {
        if (!padded) {
            // Decoders may read a little past the packet.
            padded_.assign(data, data + size);
            padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            data = padded_.data();
        }
        // The packet only borrows the bytes. It has no reference-counted buffer, so the unref
        // after sending clears the fields and leaves the data to its owner.
        packet_->data = const_cast<uint8_t*>(data);
        packet_->size = static_cast<int>(size);
    }
    int r = ffmpeg().avcodec_send_packet(codec_, size > 0 ? packet_ : nullptr);
    ffmpeg().av_packet_unref(packet_);
    if (r == AVERROR_INVALIDDATA) {
        return S_OK;  // a damaged block decodes to nothing; the stream goes on
    }
    // AVERROR_EOF means the decoder has already been told of the end, which is no error here.
    if (r < 0 && r != AVERROR_EOF) {
        return avError(r);
    }
    // Frames are taken until the decoder asks for more input; with frames left inside, it could
    // refuse the next packet.
    for (;;) {
        r = ffmpeg().avcodec_receive_frame(codec_, frame_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            return S_OK;
        }
        if (r == AVERROR_INVALIDDATA) {
            continue;
        }
        if (r < 0) {
            return avError(r);
        }
        const HRESULT e = emit(frame_);
        ffmpeg().av_frame_unref(frame_);
        if (failed(e)) {
            return e;
        }
    }
}

// Rebuilds the resampler whenever a frame's layout, format or rate differs from what it was set up
// for, then converts the frame. The target side stays the same, so the caller's output format does
// not change in the middle of a stream.
HRESULT FfmpegAcmStream::emit(AVFrame* frame) {
    if (frame->nb_samples <= 0) {
        return S_OK;
    }
    if (frame->ch_layout.nb_channels != static_cast<int>(sourceChannels_)) {
        // An MPEG stream whose frames do not match the record's channel count.
        if (frame->ch_layout.nb_channels <= 0 ||
            frame->ch_layout.nb_channels > static_cast<int>(kMaxChannels)) {
            return S_OK;
        }
        // Samples held from the old layout must come out before the channel count changes, since
        // configureResampler reads that count.
        const HRESULT r = drainResampler();
        if (failed(r)) {
            return r;
        }
        sourceChannels_ = static_cast<uint32_t>(frame->ch_layout.nb_channels);
        // Forces the rebuild below even if format and rate are unchanged.
        resamplerFormat_ = -1;
    }
    if (frame->format != resamplerFormat_ || frame->sample_rate != resamplerRate_) {
        HRESULT r = drainResampler();
        if (succeeded(r)) {
            r = configureResampler(frame->format, frame->sample_rate);
        }
        if (failed(r)) {
            return r;
        }
    }
    return resample(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
}

// Calls the resampler without input until it gives nothing more. Without a resampler there is
// nothing held back.
HRESULT FfmpegAcmStream::drainResampler() {
    if (resampler_ == nullptr) {
        return S_OK;
    }
    HRESULT r = S_OK;
    int got = 0;
    do {
        r = resample(nullptr, 0, &got);
    } while (succeeded(r) && got > 0);
    return r;
}

HRESULT FfmpegAcmStream::resample(const uint8_t** in, int frames, int* produced) {
    // An upper bound that includes samples buffered from earlier calls, so the conversion below
    // can write all it has.
    const int room = ffmpeg().swr_get_out_samples(resampler_, frames);
    if (room < 0) {
        return acmResult(MMSYSERR_ERROR);
    }
    if (produced != nullptr) {
        *produced = 0;
    }
    if (room == 0) {
        return S_OK;
    }
    // 24-bit output comes from 32-bit samples.
    const size_t sampleBytes =
        targetKind_ == SampleKind::S24 ? 4 : targetFrameBytes_ / targetChannels_;
    // Sized for the resampler's own samples, which for 24-bit targets are 4 bytes wide and not the
    // 3 that are delivered.
    scratch_.resize(static_cast<size_t>(room) * sampleBytes * targetChannels_);
    uint8_t* planes[1] = {scratch_.data()};
    const int got = ffmpeg().swr_convert(resampler_, planes, room, in, frames);
    if (got < 0) {
        return acmResult(MMSYSERR_ERROR);
    }
    const size_t samples = static_cast<size_t>(got) * targetChannels_;
    if (targetKind_ == SampleKind::S24) {
        // The top three bytes of each 32-bit sample, packed in place.
        for (size_t i = 0; i < samples; ++i) {
            // In little-endian order the lowest byte comes first, so 0x12345678 is kept as 56 34
            // 12. Writing never gets ahead of reading, so going upwards destroys no unread sample,
            // but source and destination can overlap, hence memmove.
            std::memmove(scratch_.data() + 3 * i, scratch_.data() + 4 * i + 1, 3);
        }
        deliver(scratch_.data(), samples * 3);
    } else {
        deliver(scratch_.data(), samples * sampleBytes);
    }
    if (produced != nullptr) {
        *produced = got;
    }
    return S_OK;
}

// Writes directly only while nothing is waiting, which keeps the output in order, and stores the
// rest. With 100 bytes of room left, 400 bytes are split into 100 direct and 300 waiting, and the
// loops that feed the decoder then stop.
void FfmpegAcmStream::deliver(const uint8_t* data, size_t size) {
    size_t direct = 0;
    if (pendingBytes() == 0) {
        direct = std::min<size_t>(size, dstRoom_ - dstUsed_);
        if (direct > 0) {
            std::memcpy(dst_ + dstUsed_, data, direct);
            dstUsed_ += static_cast<uint32_t>(direct);
        }
    }
    pending_.insert(pending_.end(), data + direct, data + size);
}

// Works from the front of the chain to the back, because each stage may hand its last data to the
// next: parser to decoder, decoder to resampler. The output may exceed the room and then waits for
// later calls.
HRESULT FfmpegAcmStream::finish() {
    HRESULT r = S_OK;
    if (parser_ != nullptr) {
        uint8_t* frame = nullptr;
        int frameSize = 0;
        // Empty input tells the parser that no more follows, so it gives out the frame it was
        // still holding.
        ffmpeg().av_parser_parse2(parser_, codec_, &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE,
                                  AV_NOPTS_VALUE, 0);
        if (frameSize > 0) {
            r = decode(frame, static_cast<size_t>(frameSize), true);
        }
    }
    if (succeeded(r)) {
        r = decode(nullptr, 0, true);
    }
    if (succeeded(r)) {
        r = drainResampler();
    }
    // Set after a failure too, so the next source data goes through restart().
    ended_ = true;
    return r;
}

// Brings decoder, parser and resampler back to their starting state for a new stream in the same
// formats. Waiting output in pending_ is left alone, so the end of the old stream is still
// delivered.
HRESULT FfmpegAcmStream::restart() {
    if (!codecReady_) {
        ended_ = false;
        return S_OK;
    }
    ffmpeg().avcodec_flush_buffers(codec_);
    if (parser_ != nullptr) {
        // The parser interface has no reset, so the parser is replaced by a new one.
        ffmpeg().av_parser_close(parser_);
        parser_ = ffmpeg().av_parser_init(codec_->codec_id);
        if (parser_ == nullptr) {
            return acmResult(MMSYSERR_NOMEM);
        }
    }
    // Initialising again with the same options discards what the resampler had buffered.
    if (resampler_ != nullptr && ffmpeg().swr_init(resampler_) < 0) {
        return acmResult(MMSYSERR_ERROR);
    }
    // Cleared last, so a failure above leaves the stream marked as ended.
    ended_ = false;
    return S_OK;
}
