/*
 * Converts integer PCM to planar float at the stream's rate and cuts it into coded frames of one
 * fixed size. open sets up the codec, frame and queue, setInput the resampler, and both must come
 * before write. Data passes from write through resampler_ into fifo_, from there in runs of
 * frameLength_ samples into frame_, then through codec_ into packet_ and on to the caller's sink.
 * finish empties these stages in the same order, after which finished_ blocks further input until
 * the next successful open.
 */
#include "platform/wmsdk/wma_encoder.h"

#include <algorithm>
#include <cstring>

#include "util/ffmpeg_library.h"

namespace {

constexpr uint16_t kWmaV2Tag = 0x161;
constexpr uint32_t kMaxRate = 48000;
constexpr uint32_t kMinBitrate = 24000;
// Input samples converted at a time.
constexpr int kChunk = 8192;

// NONE marks a depth that setInput refuses; 24 bits is among them, as FFmpeg has no such sample
// format.
AVSampleFormat inputSampleFormat(uint16_t bits) {
    switch (bits) {
        case 8:
            return AV_SAMPLE_FMT_U8;
        case 16:
            return AV_SAMPLE_FMT_S16;
        case 32:
            return AV_SAMPLE_FMT_S32;
        default:
            return AV_SAMPLE_FMT_NONE;
    }
}

}  // namespace

WmaEncoder::~WmaEncoder() {
    release();
}

void WmaEncoder::release() {
    if (ffmpeg_ == nullptr) {
        return;
    }
    ffmpeg().avcodec_free_context(&codec_);
    ffmpeg().swr_free(&resampler_);
    // The other free calls take the pointer's address and clear it; this one takes the pointer
    // itself, so it is cleared by hand.
    if (fifo_ != nullptr) {
        ffmpeg().av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
    }
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().av_packet_free(&packet_);
}

HRESULT WmaEncoder::openCodec(int64_t bitrate) {
    ffmpeg().avcodec_free_context(&codec_);
    const AVCodec* encoder = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (encoder == nullptr) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    codec_ = ffmpeg().avcodec_alloc_context3(encoder);
    if (codec_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = static_cast<int>(rate_);
    ffmpeg().av_channel_layout_default(&codec_->ch_layout, channels_);
    codec_->bit_rate = bitrate;
    // One tick is one sample, so encodeFrames can step the time stamps by the frame length.
    codec_->time_base = AVRational{1, static_cast<int>(rate_)};
    if (ffmpeg().avcodec_open2(codec_, encoder, nullptr) < 0) {
        ffmpeg().avcodec_free_context(&codec_);
        return NS_E_INVALID_PROFILE;
    }
    return S_OK;
}

HRESULT WmaEncoder::open(const WAVEFORMATEX& stream) {
    release();
    if (stream.wFormatTag != kWmaV2Tag) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    ffmpeg_ = loadFfmpeg();
    if (ffmpeg_ == nullptr) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    // Widened before the multiplication, so a large byte rate cannot wrap around and distort the
    // checks.
    const uint64_t bitrate = uint64_t{stream.nAvgBytesPerSec} * 8;
    if (stream.nChannels < 1 || stream.nChannels > 2 || stream.nSamplesPerSec == 0 ||
        stream.nSamplesPerSec > kMaxRate || bitrate < kMinBitrate || stream.nBlockAlign == 0) {
        return NS_E_INVALID_PROFILE;
    }
    rate_ = stream.nSamplesPerSec;
    channels_ = stream.nChannels;
    blockAlign_ = stream.nBlockAlign;
    HRESULT r = openCodec(static_cast<int64_t>(bitrate));
    if (failed(r)) {
        return r;
    }
    frameLength_ = static_cast<uint32_t>(codec_->frame_size);
    if (codec_->block_align != blockAlign_) {
        // The encoder sizes its frames from the bit rate: the rate that
        // gives frames of the stream's block size, as long as it is near the
        // stream's own.
        const uint64_t wanted =
            (uint64_t{blockAlign_} * 8 * rate_ + frameLength_ - 1) / frameLength_;
        // wanted is rounded up so that an encoder that rounds its block size down still reaches
        // it. For 2230 bytes at 44100 Hz and 2048 samples, 786744000 / 2048 gives 384153 bits per
        // second; 384152 would fall just short, at 2229 bytes. It must lie within a tenth of the
        // stream's own rate: for 384000, from 345600 to 422400.
        if (wanted * 10 < bitrate * 9 || wanted * 10 > bitrate * 11) {
            // codec_ is null after every failed open, and setInput takes that as not opened.
            ffmpeg().avcodec_free_context(&codec_);
            return NS_E_INVALID_PROFILE;
        }
        r = openCodec(static_cast<int64_t>(wanted));
        if (failed(r)) {
            return r;
        }
        if (codec_->block_align != blockAlign_) {
            ffmpeg().avcodec_free_context(&codec_);
            return NS_E_INVALID_PROFILE;
        }
    }
    extraData_.assign(codec_->extradata, codec_->extradata + codec_->extradata_size);
    frame_ = ffmpeg().av_frame_alloc();
    packet_ = ffmpeg().av_packet_alloc();
    // Only a starting size: av_audio_fifo_write enlarges the queue when needed.
    fifo_ = ffmpeg().av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels_,
                                         static_cast<int>(frameLength_) * 2);
    if (frame_ == nullptr || packet_ == nullptr || fifo_ == nullptr) {
        release();
        return E_OUTOFMEMORY;
    }
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = static_cast<int>(rate_);
    frame_->nb_samples = static_cast<int>(frameLength_);
    ffmpeg().av_channel_layout_default(&frame_->ch_layout, channels_);
    if (ffmpeg().av_frame_get_buffer(frame_, 0) < 0) {
        release();
        return E_OUTOFMEMORY;
    }
    samples_ = 0;
    nextPts_ = 0;
    finished_ = false;
    return S_OK;
}

HRESULT WmaEncoder::setInput(const WAVEFORMATEX& pcm) {
    if (codec_ == nullptr) {
        return NS_E_INVALID_REQUEST;
    }
    const AVSampleFormat format = inputSampleFormat(pcm.wBitsPerSample);
    // The checks together also keep nBlockAlign from being 0, which write divides by.
    if (pcm.wFormatTag != 1 || format == AV_SAMPLE_FMT_NONE || pcm.nChannels < 1 ||
        pcm.nChannels > 8 || pcm.nSamplesPerSec == 0 || pcm.nSamplesPerSec > 768000 ||
        pcm.nBlockAlign != pcm.nChannels * pcm.wBitsPerSample / 8) {
        return NS_E_INVALID_INPUT_FORMAT;
    }
    ffmpeg().swr_free(&resampler_);
    AVChannelLayout in;
    AVChannelLayout out;
    ffmpeg().av_channel_layout_default(&in, pcm.nChannels);
    ffmpeg().av_channel_layout_default(&out, channels_);
    const int made =
        ffmpeg().swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_FLTP, static_cast<int>(rate_),
                                     &in, format, static_cast<int>(pcm.nSamplesPerSec), 0, nullptr);
    ffmpeg().av_channel_layout_uninit(&in);
    ffmpeg().av_channel_layout_uninit(&out);
    if (made < 0 || ffmpeg().swr_init(resampler_) < 0) {
        ffmpeg().swr_free(&resampler_);
        return NS_E_INVALID_INPUT_FORMAT;
    }
    input_ = pcm;
    partial_.clear();
    return S_OK;
}

HRESULT WmaEncoder::write(const uint8_t* pcm, size_t bytes, const FrameSink& sink) {
    if (resampler_ == nullptr || finished_) {
        return NS_E_INVALID_REQUEST;
    }
    const size_t frameBytes = input_.nBlockAlign;
    // A frame split between two calls is completed first.
    if (!partial_.empty()) {
        // With 4-byte frames, 10 bytes give two frames and leave 2; a next call of 6 first takes 2
        // to fill that frame, then encodes the other 4 as one more.
        const size_t take = std::min(bytes, frameBytes - partial_.size());
        partial_.insert(partial_.end(), pcm, pcm + take);
        pcm += take;
        bytes -= take;
        if (partial_.size() < frameBytes) {
            return S_OK;
        }
        std::vector<uint8_t> whole;
        // The swap empties partial_, so the call below does not enter this branch again.
        whole.swap(partial_);
        const HRESULT r = write(whole.data(), whole.size(), sink);
        if (failed(r)) {
            return r;
        }
    }
    size_t frames = bytes / frameBytes;
    while (frames > 0) {
        const int count = static_cast<int>(std::min<size_t>(frames, kChunk));
        // An upper bound that counts samples already held in the resampler, so swr_convert can
        // give out everything it has ready.
        const int room = ffmpeg().swr_get_out_samples(resampler_, count);
        if (room < 0) {
            return NS_E_AUDIO_CODEC_ERROR;
        }
        // The extra float keeps the buffer from being empty when room is 0. Channel planes lie
        // room floats apart, and two pointers are enough because open admits at most two channels.
        converted_.resize(static_cast<size_t>(room) * channels_ + 1);
        uint8_t* planes[2];
        for (uint16_t c = 0; c < channels_; ++c) {
            planes[c] =
                reinterpret_cast<uint8_t*>(converted_.data() + static_cast<size_t>(c) * room);
        }
        const uint8_t* in[1] = {pcm};
        const int got = ffmpeg().swr_convert(resampler_, planes, room, in, count);
        if (got < 0) {
            return NS_E_AUDIO_CODEC_ERROR;
        }
        if (got > 0 &&
            ffmpeg().av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), got) < got) {
            return E_OUTOFMEMORY;
        }
        samples_ += static_cast<uint64_t>(got);
        pcm += static_cast<size_t>(count) * frameBytes;
        frames -= static_cast<size_t>(count);
        const HRESULT r = encodeFrames(false, sink);
        if (failed(r)) {
            return r;
        }
    }
    partial_.assign(pcm, pcm + bytes % frameBytes);
    return S_OK;
}

HRESULT WmaEncoder::encodeFrames(bool all, const FrameSink& sink) {
    const int length = static_cast<int>(frameLength_);
    while (ffmpeg().av_audio_fifo_size(fifo_) >= length ||
           (all && ffmpeg().av_audio_fifo_size(fifo_) > 0)) {
        // The encoder may still hold a reference to the buffer from an earlier send, so it must
        // not be overwritten in place.
        if (ffmpeg().av_frame_make_writable(frame_) < 0) {
            return E_OUTOFMEMORY;
        }
        const int got =
            ffmpeg().av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), length);
        if (got < 0) {
            return NS_E_AUDIO_CODEC_ERROR;
        }
        // The last frame is filled up with silence.
        for (uint16_t c = 0; c < channels_ && got < length; ++c) {
            // With 500 of 2048 samples read, the last 1548 floats of each channel are cleared;
            // otherwise old sound could remain there.
            std::memset(reinterpret_cast<float*>(frame_->data[c]) + got, 0,
                        static_cast<size_t>(length - got) * sizeof(float));
        }
        frame_->pts = nextPts_;
        nextPts_ += length;
        const HRESULT r = sendFrame(frame_, sink);
        if (failed(r)) {
            return r;
        }
    }
    return S_OK;
}

HRESULT WmaEncoder::sendFrame(const AVFrame* frame, const FrameSink& sink) {
    if (ffmpeg().avcodec_send_frame(codec_, frame) < 0) {
        return NS_E_AUDIO_CODEC_ERROR;
    }
    for (;;) {
        const int r = ffmpeg().avcodec_receive_packet(codec_, packet_);
        // Neither is an error: EAGAIN means the encoder wants more input, EOF that it is empty
        // after the null frame from finish. Reading until then keeps the next send from being
        // refused.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            return S_OK;
        }
        if (r < 0 || packet_->size != blockAlign_) {
            ffmpeg().av_packet_unref(packet_);
            return NS_E_AUDIO_CODEC_ERROR;
        }
        const HRESULT status = sink(packet_->data, static_cast<uint32_t>(packet_->size));
        // Released before the status is looked at, so a failing sink does not leave the packet
        // held; the sink must use the data before it returns.
        ffmpeg().av_packet_unref(packet_);
        if (failed(status)) {
            return status;
        }
    }
}

HRESULT WmaEncoder::finish(const FrameSink& sink) {
    if (resampler_ == nullptr || finished_) {
        return NS_E_INVALID_REQUEST;
    }
    // Set first, so that write and finish are refused even if a step below fails.
    finished_ = true;
    // An incomplete input frame at the end is dropped.
    partial_.clear();
    // What the resampler holds back.
    for (;;) {
        const int room = static_cast<int>(frameLength_);
        converted_.resize(static_cast<size_t>(room) * channels_);
        uint8_t* planes[2];
        for (uint16_t c = 0; c < channels_; ++c) {
            planes[c] =
                reinterpret_cast<uint8_t*>(converted_.data() + static_cast<size_t>(c) * room);
        }
        // Null input makes the resampler give out its held samples, at most one coded frame's
        // worth per turn.
        const int got = ffmpeg().swr_convert(resampler_, planes, room, nullptr, 0);
        if (got <= 0) {
            break;
        }
        if (ffmpeg().av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), got) < got) {
            return E_OUTOFMEMORY;
        }
        samples_ += static_cast<uint64_t>(got);
    }
    const HRESULT r = encodeFrames(true, sink);
    if (failed(r)) {
        return r;
    }
    // The null frame tells the encoder that no more input follows, so it must come after the
    // padded last frame.
    return sendFrame(nullptr, sink);
}
