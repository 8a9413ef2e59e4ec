/*
 * Encodes integer PCM as AAC and muxes it into an MP4 file. open() sets up the encoder, the file
 * and the muxer in that order and writes the header; write() gathers samples in frame_ and calls
 * encode() whenever it is full; finish() flushes the encoder and has the muxer complete the file.
 * The muxer reaches the file through the callbacks writeBytes() and seekTo(), and writeFailed_
 * carries a file error past FFmpeg's own codes. A failure while writing discards the output and
 * closes the writer, so a later write() is refused.
 */
#include "formats/aac/m4a_writer.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "sxconvert.h"
#include "util/ffmpeg_library.h"

namespace {

constexpr int kIoBufferBytes = 1 << 16;

// A sample of bytes (1 to 4, little-endian, 8 bits unsigned) as a float.
float sampleAt(const uint8_t* p, uint16_t bytes) {
    switch (bytes) {
        case 1:
            // Unsigned 8-bit silence is 128: 0 becomes -1.0 and 255 becomes 127/128.
            return static_cast<float>(p[0] - 128) / 128.0f;
        case 2:
            return static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) / 32768.0f;
        case 3:
            // The three bytes go into the top of 32 bits, so their sign bit lands in bit 31 and
            // the 32-bit divisor fits: 00 00 80 gives -1.0.
            return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                                           static_cast<uint32_t>(p[1]) << 16 |
                                                           static_cast<uint32_t>(p[2]) << 24)) /
                   2147483648.0f;
        default:
            return static_cast<float>(static_cast<int32_t>(
                       static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24)) /
                   2147483648.0f;
    }
}

}  // namespace

M4aWriter::~M4aWriter() {
    release();
}

// Returns to the unopened state from any stage of open(). A null ffmpeg_ means that nothing was
// allocated yet. stream_ needs no call of its own, since it belongs to muxer_.
void M4aWriter::release() {
    if (ffmpeg_ == nullptr) {
        return;
    }
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().av_packet_free(&packet_);
    ffmpeg().avcodec_free_context(&codec_);
    if (muxer_ != nullptr) {
        ffmpeg().avformat_free_context(muxer_);
        muxer_ = nullptr;
    }
    if (io_ != nullptr) {
        // avio_context_free() leaves the buffer alone, and libavformat may have replaced the one
        // passed in, so the current one is freed through io_ first.
        ffmpeg().av_freep(&io_->buffer);
        ffmpeg().avio_context_free(&io_);
    }
    file_.reset();
    open_ = false;
}

// Called by libavformat when its buffer has to go out; opaque is the writer passed to
// avio_alloc_context(). FFmpeg gets only a general EIO, so the flag records that the file was the
// cause.
int M4aWriter::writeBytes(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<M4aWriter*>(opaque);
    if (!self->file_->writeAll(buffer, static_cast<size_t>(size))) {
        self->writeFailed_ = true;
        return AVERROR(EIO);
    }
    return size;
}

// The MP4 muxer moves back to fill in the size of the media data once it is known, so the output
// must be seekable.
int64_t M4aWriter::seekTo(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<M4aWriter*>(opaque);
    // AVSEEK_FORCE is a flag that may be combined with whence and would spoil the comparisons
    // below. AVSEEK_SIZE asks for the size and must not move the position.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        return static_cast<int64_t>(self->file_->size());
    }
    const uint32_t origin = whence == SEEK_CUR   ? FILE_CURRENT
                            : whence == SEEK_END ? FILE_END
                                                 : FILE_BEGIN;
    const uint64_t at = self->file_->seek(offset, origin);
    return failed(self->file_->error()) ? AVERROR(EINVAL) : static_cast<int64_t>(at);
}

// Prefers the file's own error to the caller's general code. That error has to be read before
// discard() and release() give the file up.
HRESULT M4aWriter::failure(HRESULT code) {
    if (writeFailed_ && file_.isOpen() && failed(file_->error())) {
        code = file_->error();
    }
    file_.discard();
    release();
    return code;
}

HRESULT M4aWriter::open(FileWrapper* given, const DualString& name, uint32_t rate,
                        uint16_t channels, uint16_t bits, uint32_t kbps) {
    release();
    ffmpeg_ = loadFfmpeg();
    if (ffmpeg_ == nullptr) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    if (channels < 1 || channels > 2 || rate == 0 || rate > 96000 || kbps == 0 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    const AVCodec* encoder = ffmpeg().avcodec_find_encoder_by_name("aac");
    if (encoder == nullptr) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    codec_ = ffmpeg().avcodec_alloc_context3(encoder);
    frame_ = ffmpeg().av_frame_alloc();
    packet_ = ffmpeg().av_packet_alloc();
    if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        return failure(E_OUTOFMEMORY);
    }
    // The native AAC encoder takes planar float, which is why write() splits the channels.
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = static_cast<int>(rate);
    ffmpeg().av_channel_layout_default(&codec_->ch_layout, channels);
    codec_->bit_rate = int64_t{kbps} * 1000;
    // With a tick of one sample, timestamps are plain sample counts.
    codec_->time_base = AVRational{1, static_cast<int>(rate)};
    // MP4 keeps the decoder's setup data in the track header, not in the packets; the flag takes
    // effect only if set before avcodec_open2().
    codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ffmpeg().avcodec_open2(codec_, encoder, nullptr) < 0) {
        return failure(SX_E_UNSUPPORTED_OUTPUT);
    }
    channels_ = channels;
    bytesPerSample_ = static_cast<uint16_t>(bits / 8);
    // Known only once the encoder is open.
    frameLength_ = codec_->frame_size;

    // Opened after the encoder has accepted the settings, so refused settings do not create a
    // file.
    const HRESULT opened = file_.open(given, name);
    if (failed(opened)) {
        release();
        return opened;
    }
    if (ffmpeg().avformat_alloc_output_context2(&muxer_, nullptr, "mp4", nullptr) < 0 ||
        muxer_ == nullptr) {
        return failure(NS_E_AUDIO_CODEC_NOT_INSTALLED);
    }
    auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(kIoBufferBytes));
    if (buffer == nullptr) {
        return failure(E_OUTOFMEMORY);
    }
    io_ = ffmpeg().avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, writeBytes, seekTo);
    if (io_ == nullptr) {
        // io_ takes over the buffer only on success; here it still has to be freed by hand.
        ffmpeg().av_free(buffer);
        return failure(E_OUTOFMEMORY);
    }
    muxer_->pb = io_;
    // CUSTOM_IO marks pb as the caller's to close, and BITEXACT keeps the muxer's version string
    // out of the file.
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    stream_ = ffmpeg().avformat_new_stream(muxer_, nullptr);
    if (stream_ == nullptr ||
        ffmpeg().avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) {
        return failure(E_OUTOFMEMORY);
    }
    stream_->time_base = AVRational{1, static_cast<int>(rate)};
    AVDictionary* options = nullptr;
    ffmpeg().av_dict_set(&options, "brand", "M4A ", 0);
    // Edit list durations count in this scale. At 1/1000 s, 1000 samples at 44100 Hz would be
    // 22.68 units and could not be stored exactly.
    ffmpeg().av_dict_set(&options, "movie_timescale", std::to_string(rate).c_str(), 0);
    const int written = ffmpeg().avformat_write_header(muxer_, &options);
    // avformat_write_header() leaves the options it did not use in the dictionary, so it is freed
    // on success and failure alike.
    ffmpeg().av_dict_free(&options);
    if (written < 0) {
        return failure(writeFailed_ ? NS_E_FILE_WRITE : SX_E_UNSUPPORTED_OUTPUT);
    }
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = static_cast<int>(rate);
    // av_frame_get_buffer() sizes the planes from the format, sample count and layout, so all
    // three are set before it.
    frame_->nb_samples = frameLength_;
    ffmpeg().av_channel_layout_default(&frame_->ch_layout, channels);
    if (ffmpeg().av_frame_get_buffer(frame_, 0) < 0) {
        return failure(E_OUTOFMEMORY);
    }
    filled_ = 0;
    nextPts_ = 0;
    partial_.clear();
    writeFailed_ = false;
    open_ = true;
    return S_OK;
}

HRESULT M4aWriter::write(const uint8_t* data, size_t bytes) {
    if (!open_) {
        return NS_E_INVALID_REQUEST;
    }
    const size_t frameBytes = size_t{channels_} * bytesPerSample_;
    // Completes the frame left by the last call. In 16-bit stereo, with 3 bytes kept and 10
    // arriving, 1 byte completes it, 2 whole frames follow and 1 byte is kept. The swap empties
    // partial_, so the nested write() does not enter this branch again.
    if (!partial_.empty()) {
        const size_t take = std::min(bytes, frameBytes - partial_.size());
        partial_.insert(partial_.end(), data, data + take);
        data += take;
        bytes -= take;
        if (partial_.size() < frameBytes) {
            return S_OK;
        }
        std::vector<uint8_t> whole;
        whole.swap(partial_);
        const HRESULT r = write(whole.data(), whole.size());
        if (failed(r)) {
            return r;
        }
    }
    size_t frames = bytes / frameBytes;
    while (frames > 0) {
        // The encoder may still hold a reference to the last frame sent; this gives frame_ a
        // buffer of its own before it is overwritten. Once filling has begun, the frame is not yet
        // shared.
        if (filled_ == 0 && ffmpeg().av_frame_make_writable(frame_) < 0) {
            return failure(E_OUTOFMEMORY);
        }
        // No more than the frame has room for: with a length of 1024 and 1000 filled, 100 arriving
        // frames go in as 24 and then 76.
        const size_t take = std::min<size_t>(frames, static_cast<size_t>(frameLength_ - filled_));
        for (uint16_t c = 0; c < channels_; ++c) {
            float* out = reinterpret_cast<float*>(frame_->data[c]) + filled_;
            const uint8_t* in = data + size_t{c} * bytesPerSample_;
            for (size_t i = 0; i < take; ++i, in += frameBytes) {
                out[i] = sampleAt(in, bytesPerSample_);
            }
        }
        filled_ += static_cast<int>(take);
        data += take * frameBytes;
        frames -= take;
        if (filled_ == frameLength_) {
            const HRESULT r = encode(false);
            if (failed(r)) {
                return r;
            }
        }
    }
    partial_.assign(data, data + bytes % frameBytes);
    return S_OK;
}

// With last set and nothing filled, only the end signal is sent. Every packet that is ready is
// written before returning.
HRESULT M4aWriter::encode(bool last) {
    AVFrame* frame = nullptr;
    if (filled_ > 0) {
        // The last frame is a short one: the encoder counts its samples.
        frame_->nb_samples = filled_;
        frame_->pts = nextPts_;
        nextPts_ += filled_;
        filled_ = 0;
        frame = frame_;
    }
    if (frame != nullptr && ffmpeg().avcodec_send_frame(codec_, frame) < 0) {
        return failure(NS_E_AUDIO_CODEC_ERROR);
    }
    if (last && ffmpeg().avcodec_send_frame(codec_, nullptr) < 0) {
        return failure(NS_E_AUDIO_CODEC_ERROR);
    }
    for (;;) {
        const int r = ffmpeg().avcodec_receive_packet(codec_, packet_);
        // EAGAIN asks for more input and EOF ends a flush; both mean there is nothing left to
        // fetch for now.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            return S_OK;
        }
        if (r < 0) {
            return failure(NS_E_AUDIO_CODEC_ERROR);
        }
        packet_->stream_index = stream_->index;
        // The muxer may have chosen another time base for the stream when writing the header.
        ffmpeg().av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        // Takes over the packet's data and leaves packet_ blank, ready for the next round.
        if (ffmpeg().av_interleaved_write_frame(muxer_, packet_) < 0) {
            return failure(writeFailed_ ? NS_E_FILE_WRITE : NS_E_AUDIO_CODEC_ERROR);
        }
    }
}

// A writer that is not open, be it finished or failed, has nothing to complete and reports
// success.
HRESULT M4aWriter::finish() {
    if (!open_) {
        return S_OK;
    }
    // The muxer leaves out a track of no samples: nothing could read the file.
    if (nextPts_ == 0 && filled_ == 0) {
        return failure(AVIERR_NODATA);
    }
    HRESULT r = encode(true);
    if (failed(r)) {
        return r;
    }
    // The trailer also flushes buffered output, so a file error can first show here; the flag is
    // checked besides the return value.
    if (ffmpeg().av_write_trailer(muxer_) < 0 || writeFailed_) {
        return failure(NS_E_FILE_WRITE);
    }
    release();
    return S_OK;
}
