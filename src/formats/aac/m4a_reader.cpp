/*
 * Decodes the first AAC or ALAC track of an MP4 file into interleaved little-endian PCM, one
 * decoder frame per read. A successful open() comes first: it fixes the sample width, channel
 * count and expected length that the other methods rely on. read() then has decodeNext() put a
 * frame into frame_, feeding the decoder packets as it runs dry, and copyOut() lays the samples
 * out in the caller's buffer. The counters total_ and delivered_ cut the output at the track's
 * duration, whatever the decoder still holds.
 */
#include "formats/aac/m4a_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "util/ffmpeg_library.h"
#include "util/file_ops.h"

namespace {

// Stores the low bytes of value, lowest first; going through unsigned keeps the two's complement
// pattern, so -2 in 3 bytes is FE FF FF.
void putSample(uint8_t* out, int32_t value, uint16_t bytes) {
    const auto v = static_cast<uint32_t>(value);
    for (uint16_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Full scale is 32768, so 1.0 lands one above what int16_t holds and is clamped to 32767, while
// -1.0 gives -32768 exactly. The clamp must precede the cast: converting an out-of-range float to
// an integer is undefined.
int16_t fromFloat(float x) {
    const float scaled = std::nearbyint(x * 32768.0f);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

M4aReader::~M4aReader() {
    release();
}

// Also clears up after an open() that stopped halfway: the FFmpeg free calls accept null and reset
// the pointers they are given. input_ goes before file_, since it was built on that file.
void M4aReader::release() {
    if (ffmpeg_ != nullptr) {
        ffmpeg().av_frame_free(&frame_);
        ffmpeg().av_packet_free(&packet_);
        ffmpeg().avcodec_free_context(&codec_);
    }
    input_.reset();
    file_.reset();
}

HRESULT M4aReader::open(const DualString& name) {
    release();
    ffmpeg_ = loadFfmpeg();
    if (ffmpeg_ == nullptr) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    file_ = std::make_unique<FileWrapper>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file_->valid()) {
        return fileExists(name) ? NS_E_FILE_OPEN_FAILED : NS_E_FILE_NOT_FOUND;
    }
    input_ = std::make_unique<FfmpegFileInput>(ffmpeg(), *file_);
    switch (input_->open("mov")) {
        case FfmpegFileInput::Opened::Yes:
            break;
        case FfmpegFileInput::Opened::NoMemory:
            return E_OUTOFMEMORY;
        case FfmpegFileInput::Opened::ReadFailed:
            return NS_E_FILE_READ;
        case FfmpegFileInput::Opened::NotThisFormat:
            return NS_E_INVALID_DATA;
    }
    const AVFormatContext* format = input_->format();
    // Stops at the first match, so video or cover art streams ahead of the audio are passed over.
    for (unsigned i = 0; i < format->nb_streams && stream_ < 0; ++i) {
        const AVCodecID id = format->streams[i]->codecpar->codec_id;
        if (id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_ALAC) {
            stream_ = static_cast<int>(i);
        }
    }
    if (stream_ < 0) {
        return NS_E_INVALID_DATA;
    }
    const AVStream* stream = format->streams[stream_];
    const AVCodecParameters* par = stream->codecpar;
    alac_ = par->codec_id == AV_CODEC_ID_ALAC;
    const AVCodec* decoder = ffmpeg().avcodec_find_decoder(par->codec_id);
    if (decoder == nullptr) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    codec_ = ffmpeg().avcodec_alloc_context3(decoder);
    packet_ = ffmpeg().av_packet_alloc();
    frame_ = ffmpeg().av_frame_alloc();
    if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The parameters carry the codec's setup data from the file, so they must be in the context
    // before it is opened.
    if (ffmpeg().avcodec_parameters_to_context(codec_, par) < 0 ||
        ffmpeg().avcodec_open2(codec_, decoder, nullptr) < 0) {
        return NS_E_INVALID_DATA;
    }
    rate_ = par->sample_rate > 0 ? static_cast<uint32_t>(par->sample_rate) : 0;
    const int channels = codec_->ch_layout.nb_channels;
    if (rate_ == 0 || channels < 1 || channels > 8) {
        return NS_E_INVALID_DATA;
    }
    channels_ = static_cast<uint16_t>(channels);
    const int raw = codec_->bits_per_raw_sample;
    // ALAC widths round up to whole bytes: 20 bits give 24, with a shift_ of 8. An unset width (0)
    // counts as 16.
    bits_ = !alac_ || raw <= 16 ? 16 : raw <= 24 ? 24 : 32;
    shift_ = 32 - bits_;
    // Converts the duration from time base units to samples, rounded to the nearest: 1500 units of
    // 1/1000 s at 44100 Hz are 66150 samples. Floating point keeps the product from overflowing an
    // integer.
    if (stream->duration > 0 && stream->time_base.den > 0) {
        total_ = static_cast<uint64_t>(static_cast<long double>(stream->duration) *
                                           stream->time_base.num * rate_ / stream->time_base.den +
                                       0.5L);
    }
    if (par->bit_rate > 0) {
        kbps_ = static_cast<uint32_t>((par->bit_rate + 500) / 1000);
    } else if (total_ > 0) {
        // Without a stated bit rate, the average over the whole file, container included: 1600000
        // bytes for 4410000 samples at 44100 Hz (100 s) give 128.
        kbps_ = static_cast<uint32_t>(file_->size() * 8 * rate_ / total_ / 1000);
    }
    delivered_ = 0;
    draining_ = false;
    return S_OK;
}

// Asks the decoder first and reads a packet only when it reports EAGAIN, because one packet may
// yield several frames or none.
HRESULT M4aReader::decodeNext() {
    for (;;) {
        int r = ffmpeg().avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            // The strides in copyOut() and blockAlign() rest on channels_, so a frame with another
            // count cannot be copied.
            if (frame_->ch_layout.nb_channels != channels_) {
                return NS_E_INVALID_DATA;
            }
            return S_OK;
        }
        if (r == AVERROR_EOF) {
            return 1;
        }
        if (r != AVERROR(EAGAIN)) {
            return NS_E_INVALID_DATA;
        }
        if (draining_) {
            return 1;
        }
        r = ffmpeg().av_read_frame(input_->format(), packet_);
        if (r == AVERROR_EOF) {
            // A null packet puts the decoder into draining, so the frames it still holds come out
            // before the end is reported.
            draining_ = true;
            r = ffmpeg().avcodec_send_packet(codec_, nullptr);
        } else if (r < 0) {
            return input_->readFailed() ? NS_E_FILE_READ : NS_E_INVALID_DATA;
        } else if (packet_->stream_index != stream_) {
            ffmpeg().av_packet_unref(packet_);
            continue;
        } else {
            r = ffmpeg().avcodec_send_packet(codec_, packet_);
            ffmpeg().av_packet_unref(packet_);
        }
        if (r < 0 && r != AVERROR_EOF) {
            return NS_E_INVALID_DATA;
        }
    }
}

// Works channel by channel. Planar frames have one plane per channel; interleaved ones share plane
// 0, where channel 1 of a stereo frame starting at from = 10 is read at 21, 23, 25. In 16-bit
// stereo output that channel goes to bytes 2, 6, 10.
void M4aReader::copyOut(uint8_t* out, int from, int count) const {
    const auto format = static_cast<AVSampleFormat>(frame_->format);
    const bool planar = ffmpeg().av_sample_fmt_is_planar(format) != 0;
    const uint16_t bytes = bits_ / 8;
    for (uint16_t c = 0; c < channels_; ++c) {
        const uint8_t* plane = frame_->extended_data[planar ? c : 0];
        const int step = planar ? 1 : channels_;
        const int first = planar ? from : from * channels_ + c;
        uint8_t* o = out + size_t{c} * bytes;
        for (int i = 0; i < count; ++i, o += size_t{channels_} * bytes) {
            const int at = first + i * step;
            int32_t v = 0;
            switch (format) {
                case AV_SAMPLE_FMT_FLT:
                case AV_SAMPLE_FMT_FLTP:
                    v = fromFloat(reinterpret_cast<const float*>(plane)[at]);
                    break;
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    v = reinterpret_cast<const int16_t*>(plane)[at];
                    if (bits_ > 16) {
                        // Raises a 16-bit sample to the wider full scale: 0x1234 becomes 0x123400
                        // at 24 bits.
                        v = static_cast<int32_t>(static_cast<uint32_t>(v) << (bits_ - 16));
                    }
                    break;
                default:  // 32-bit samples, in their top bits
                    v = reinterpret_cast<const int32_t*>(plane)[at] >> shift_;
                    break;
            }
            putSample(o, v, bytes);
        }
    }
}

HRESULT M4aReader::read(PcmBuffer& out) {
    if (codec_ == nullptr) {
        return E_UNEXPECTED;
    }
    if (total_ > 0 && delivered_ >= total_) {
        return 1;
    }
    const HRESULT r = decodeNext();
    if (r != S_OK) {
        return r;
    }
    uint64_t count = static_cast<uint64_t>(std::max(frame_->nb_samples, 0));
    if (total_ > 0) {
        // Trims the frame that crosses the end: with total_ 2500 and frames of 1024, the third
        // delivers 452.
        count = std::min(count, total_ - delivered_);
    }
    uint8_t* room = out.reserve(static_cast<uint32_t>(count * blockAlign()));
    if (room == nullptr && count > 0) {
        return E_OUTOFMEMORY;
    }
    copyOut(room, 0, static_cast<int>(count));
    out.commit(static_cast<uint32_t>(count * blockAlign()));
    delivered_ += count;
    ffmpeg().av_frame_unref(frame_);
    return S_OK;
}
