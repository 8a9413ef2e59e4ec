/*
 * Turns the first real stream of an ASF file into 16-bit PCM through FFmpeg. open picks the stream
 * and sets up the codec; next then runs a pull loop in which the codec is asked for a frame, feed
 * gives it packets when it runs dry, and convert resamples the frame into the caller's buffer. The
 * loop also trims both ends: leadIn_ counts samples still to drop at the start, remaining_ the
 * frames still allowed before the end. Once ended_ is set, or when there is no codec_, next
 * answers S_FALSE.
 */
#include "platform/wmsdk/wm_audio_decoder.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/wmsdk/asf_header.h"
#include "util/ffmpeg_library.h"
#include "util/wave_header.h"

namespace {

// Decoding failures in a row after which a stream is taken to have ended:
// a damaged file must not keep the reader turning forever.
constexpr uint32_t kMaxFailures = 256;

// The audio codecs of Windows Media files: the Windows Media Audio family and
// MPEG Layer III (WAVE_FORMAT_MPEGLAYER3).
bool isWmaCodec(AVCodecID id) {
    return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
           id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE || id == AV_CODEC_ID_MP3;
}

// The channel layout of n channels in their default order; ASF stores no
// layout, so the decoders report an unspecified one.
AVChannelLayout defaultLayout(const FfmpegApi& ffmpeg, int channels) {
    AVChannelLayout layout{};
    ffmpeg.av_channel_layout_default(&layout, channels);
    return layout;
}

// A file of the Windows Media Format SDK's encoders: its header names SDK
// version 9 to 12, and FFmpeg's muxer (which names "Lavf" in the encoding
// settings) did not write it.
bool writtenBySdk(const AsfHeader& header) {
    bool sdk = false;
    for (const AsfAttribute& a : header.attributes()) {
        const std::u16string text = a.type == AttrType::String ? a.text() : std::u16string();
        // A "Lavf" setting decides at once, wherever it stands in the list; the version only
        // counts if no such entry turns up.
        if (a.name == u"WM/EncodingSettings" && text.find(u"Lavf") != std::u16string::npos) {
            return false;
        }
        if (a.name == u"WMFSDKVersion") {
            // The version needs a dot: "12.0" gives the major part "12" and passes, while a plain
            // "12" does not. Attributes that are not strings were given an empty text above and
            // fail here too.
            const size_t dot = text.find(u'.');
            const std::u16string major = text.substr(0, dot);
            sdk = dot != std::u16string::npos &&
                  (major == u"9" || major == u"10" || major == u"11" || major == u"12");
        }
    }
    return sdk;
}

}  // namespace

WmAudioDecoder::WmAudioDecoder() = default;

WmAudioDecoder::~WmAudioDecoder() {
    // Without the library nothing below can have been allocated, and there would be no functions
    // to free it with. After a partly failed open some of the pointers are still null, which
    // FFmpeg's free functions accept.
    if (ffmpeg_ == nullptr) {
        return;
    }
    ffmpeg().swr_free(&swr_);
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().av_packet_free(&packet_);
    ffmpeg().avcodec_free_context(&codec_);
}

HRESULT WmAudioDecoder::open(const DualString& path) {
    if (path.empty()) {
        return NS_E_FILE_NOT_FOUND;
    }
    ffmpeg_ = loadFfmpeg();
    if (ffmpeg_ == nullptr) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    file_ = std::make_unique<FileWrapper>(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file_->valid()) {
        return file_->error() == E_FILE_NOT_FOUND ? NS_E_FILE_NOT_FOUND : NS_E_FILE_OPEN_FAILED;
    }
    input_ = std::make_unique<FfmpegFileInput>(ffmpeg(), *file_);
    packet_ = ffmpeg().av_packet_alloc();
    frame_ = ffmpeg().av_frame_alloc();
    if (packet_ == nullptr || frame_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Only the ASF demuxer: a file of another format is no Windows Media file.
    const FfmpegFileInput::Opened opened = input_->open("asf");
    if (opened != FfmpegFileInput::Opened::Yes) {
        return opened == FfmpegFileInput::Opened::NoMemory     ? E_OUTOFMEMORY
               : opened == FfmpegFileInput::Opened::ReadFailed ? NS_E_FILE_READ
                                                               : NS_E_INVALID_DATA;
    }
    format_ = input_->format();
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream* stream = format_->streams[i];
        // Cover art appears as a stream of its own, so it is passed over. The first other stream
        // is taken whatever its type; the demuxer is told to drop the packets of the rest.
        if (stream_ < 0 && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            stream_ = static_cast<int>(i);
        } else {
            stream->discard = AVDISCARD_ALL;
        }
    }
    if (stream_ < 0) {
        return NS_E_INVALID_DATA;
    }
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    // A first stream that is not audio is no failure: open succeeds with its fourcc_ kept and no
    // decoder, so next yields nothing.
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) {
        fourcc_ = par->codec_tag;
        return S_OK;
    }
    const int channels = par->ch_layout.nb_channels;
    if (channels <= 0 || channels > 255 || par->sample_rate <= 0) {
        return NS_E_INVALID_DATA;
    }
    audio_ = true;
    // Only the low 16 bits of the tag are kept, the width of a WAVE format tag.
    formatTag_ = static_cast<uint16_t>(par->codec_tag);
    pcm_ =
        makePcmFormat(static_cast<uint32_t>(par->sample_rate), 16, static_cast<uint16_t>(channels));
    return openDecoder(stream_);
}

HRESULT WmAudioDecoder::openDecoder(int streamIndex) {
    const AVCodecParameters* par = format_->streams[streamIndex]->codecpar;
    const AVCodec* decoder =
        isWmaCodec(par->codec_id) ? ffmpeg().avcodec_find_decoder(par->codec_id) : nullptr;
    if (decoder == nullptr) {
        return S_OK;  // a missing codec, reported by the reader
    }
    codec_ = ffmpeg().avcodec_alloc_context3(decoder);
    if (codec_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    // From here on a codec that cannot be set up is treated like a missing one: codec_ is freed,
    // which also nulls it, and open still succeeds. Running out of memory for the context is the
    // one error passed on.
    if (ffmpeg().avcodec_parameters_to_context(codec_, par) < 0) {
        ffmpeg().avcodec_free_context(&codec_);
        return S_OK;
    }
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        ffmpeg().av_channel_layout_uninit(&codec_->ch_layout);
        codec_->ch_layout = defaultLayout(ffmpeg(), par->ch_layout.nb_channels);
    }
    manualSkip_ = par->codec_id == AV_CODEC_ID_WMAV1 || par->codec_id == AV_CODEC_ID_WMAV2;
    // With this flag FFmpeg leaves the encoder delay in the frames and reports it as side data, so
    // next can decide how much to cut. A leadIn_ of -1 means that the amount is not known before
    // the first frame.
    if (manualSkip_) {
        codec_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        leadIn_ = -1;
        // The last frame is filled up with silence. The header's duration
        // says where the audio ends when it is finer than a millisecond (this
        // library's writer) or the SDK wrote it; one in whole milliseconds
        // from FFmpeg's muxer is only near the end, and cuts nothing.
        AsfHeader header;
        if (succeeded(AsfHeader::read(*file_, &header))) {
            sdkLeadIn_ = writtenBySdk(header);
            if (sdkLeadIn_ || header.duration() % 10000 != 0) {
                const uint64_t rate = pcm_.nSamplesPerSec;
                // The duration is in units of 100 ns; adding half of 10000000 rounds to the
                // nearest frame. At 44100 Hz a duration of 12345678 gives 54444.44, so 54444
                // frames.
                remaining_ = static_cast<int64_t>((header.duration() * rate + 5000000) / 10000000);
            }
        }
    }
    if (ffmpeg().avcodec_open2(codec_, decoder, nullptr) < 0) {
        ffmpeg().avcodec_free_context(&codec_);
    }
    return S_OK;
}

HRESULT WmAudioDecoder::next(std::vector<uint8_t>& pcm) {
    pcm.clear();
    if (codec_ == nullptr || ended_) {
        return S_FALSE;
    }
    // Each turn either returns, drops a frame or feeds the codec. A frame may leave pcm empty,
    // when the lead-in swallows it or the resampler holds it back, and the loop then goes on, so
    // S_OK always comes with data.
    for (;;) {
        const int received = ffmpeg().avcodec_receive_frame(codec_, frame_);
        if (received == 0) {
            failures_ = 0;
            int skip = 0;
            if (manualSkip_ && leadIn_ < 0) {
                const AVFrameSideData* side =
                    ffmpeg().av_frame_get_side_data(frame_, AV_FRAME_DATA_SKIP_SAMPLES);
                // The side data begins with the number of samples to skip at the start, as a
                // little-endian 32-bit value. If it asks for 4096, a file written by the SDK loses
                // all 4096 and another one 2048. Without side data nothing is cut.
                const int64_t asked = side != nullptr && side->size >= 4 ? AV_RL32(side->data) : 0;
                leadIn_ = sdkLeadIn_ ? asked : asked / 2;
            }
            if (leadIn_ > 0) {
                // A lead-in longer than the frame carries over: 4096 samples against frames of
                // 2048 drop two whole frames.
                skip = static_cast<int>(std::min<int64_t>(leadIn_, frame_->nb_samples));
                leadIn_ -= skip;
            }
            const HRESULT status = convert(skip, pcm);
            ffmpeg().av_frame_unref(frame_);
            if (failed(status)) {
                return status;
            }
            limitToDuration(pcm);
            if (!pcm.empty()) {
                return S_OK;
            }
            continue;
        }
        if (received == AVERROR_EOF) {
            ended_ = true;
            // The codec is empty, but the resampler may still hold samples; they count against the
            // duration like the others.
            const HRESULT status = drain(pcm);
            if (failed(status)) {
                return status;
            }
            limitToDuration(pcm);
            return pcm.empty() ? S_FALSE : S_OK;
        }
        if (received != AVERROR(EAGAIN)) {
            // A frame that does not decode is skipped.
            if (++failures_ >= kMaxFailures) {
                ended_ = true;
                return S_FALSE;
            }
            continue;
        }
        const HRESULT fed = feed();
        if (fed != S_OK) {
            return fed;
        }
    }
}

void WmAudioDecoder::limitToDuration(std::vector<uint8_t>& pcm) {
    // A negative remaining_ means that no limit is known.
    if (remaining_ < 0) {
        return;
    }
    const auto frames = static_cast<int64_t>(pcm.size() / pcm_.nBlockAlign);
    // With 1000 frames remaining, a stereo block of 2048 frames is cut to 1000 * 4 = 4000 bytes
    // and ends the stream; next still hands out the cut block. The lead-in was removed before
    // this, so it does not use up the duration.
    if (frames >= remaining_) {
        pcm.resize(static_cast<size_t>(remaining_) * pcm_.nBlockAlign);
        ended_ = true;
    }
    remaining_ -= std::min(frames, remaining_);
}

HRESULT WmAudioDecoder::feed() {
    // The codec has already been told that the input is over. If it asks for more all the same,
    // there is nothing left to give.
    if (fed_) {
        ended_ = true;
        return S_FALSE;
    }
    for (;;) {
        const int read = ffmpeg().av_read_frame(format_, packet_);
        if (read < 0) {
            // av_read_frame reports the end and a failed read alike as negative, so the input is
            // asked which it was.
            if (input_->readFailed()) {
                return NS_E_FILE_READ;
            }
            // The end, or data the demuxer cannot read on from.
            fed_ = true;
            // A null packet puts the codec into draining: it hands out the frames it still holds,
            // then AVERROR_EOF, which next takes as the end.
            ffmpeg().avcodec_send_packet(codec_, nullptr);
            return S_OK;
        }
        if (packet_->stream_index != stream_) {
            ffmpeg().av_packet_unref(packet_);
            continue;
        }
        const int sent = ffmpeg().avcodec_send_packet(codec_, packet_);
        // The codec keeps its own reference to the data it needs, so the packet can be released
        // whether or not it was accepted.
        ffmpeg().av_packet_unref(packet_);
        if (sent == AVERROR(ENOMEM)) {
            return E_OUTOFMEMORY;
        }
        // A rejected packet is dropped and the next one is read, until the run of failures reaches
        // the limit.
        if (sent < 0 && ++failures_ >= kMaxFailures) {
            ended_ = true;
            return S_FALSE;
        }
        if (sent == 0) {
            return S_OK;
        }
    }
}

HRESULT WmAudioDecoder::convert(int skip, std::vector<uint8_t>& pcm) {
    const int channels = frame_->ch_layout.nb_channels;
    const int count = frame_->nb_samples - skip;
    // A frame that lies wholly in the lead-in ends here, before a resampler is made for it.
    if (count <= 0 || channels <= 0) {
        return S_OK;
    }
    // The resampler is bound to one input format, rate and channel count. When a frame differs,
    // the samples held by the old one are written out first, so that the sound stays in order.
    if (swr_ == nullptr || swrFormat_ != frame_->format || swrRate_ != frame_->sample_rate ||
        swrChannels_ != channels) {
        if (swr_ != nullptr) {
            const HRESULT drained = drain(pcm);
            if (failed(drained)) {
                return drained;
            }
        }
        ffmpeg().swr_free(&swr_);
        AVChannelLayout in = defaultLayout(ffmpeg(), channels);
        AVChannelLayout out = defaultLayout(ffmpeg(), pcm_.nChannels);
        const int made = ffmpeg().swr_alloc_set_opts2(
            &swr_, &out, AV_SAMPLE_FMT_S16, static_cast<int>(pcm_.nSamplesPerSec), &in,
            static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
        if (made < 0 || ffmpeg().swr_init(swr_) < 0) {
            ffmpeg().swr_free(&swr_);
            return E_OUTOFMEMORY;
        }
        swrFormat_ = frame_->format;
        swrRate_ = frame_->sample_rate;
        swrChannels_ = channels;
    }
    const auto format = static_cast<AVSampleFormat>(frame_->format);
    const int bytes = ffmpeg().av_get_bytes_per_sample(format);
    const bool planar = ffmpeg().av_sample_fmt_is_planar(format) != 0;
    const uint8_t* planes[64];
    // Planar audio has one plane per channel, interleaved audio a single one. The limit of 64
    // therefore concerns only planar frames.
    const int planeCount = planar ? channels : 1;
    if (planeCount > 64) {
        return NS_E_INVALID_DATA;
    }
    for (int p = 0; p < planeCount; ++p) {
        // The skipped samples are stepped over in bytes. For 100 stereo samples of 4 bytes that is
        // 400 in each plane, or 800 in an interleaved buffer.
        planes[p] = frame_->extended_data[p] + static_cast<size_t>(skip) * bytes *
                                                   (planar ? 1 : static_cast<size_t>(channels));
    }
    // This is an upper bound that includes samples held from earlier calls. The buffer grows by
    // that much behind what drain may have put there, and is cut to the frames really made
    // afterwards.
    const int room = ffmpeg().swr_get_out_samples(swr_, count);
    if (room < 0) {
        return E_OUTOFMEMORY;
    }
    const size_t held = pcm.size();
    pcm.resize(held + static_cast<size_t>(room) * pcm_.nBlockAlign);
    uint8_t* out = pcm.data() + held;
    const int made = ffmpeg().swr_convert(swr_, &out, room, planes, count);
    if (made < 0) {
        pcm.resize(held);
        return NS_E_INVALID_DATA;
    }
    pcm.resize(held + static_cast<size_t>(made) * pcm_.nBlockAlign);
    return S_OK;
}

HRESULT WmAudioDecoder::drain(std::vector<uint8_t>& pcm) {
    if (swr_ == nullptr) {
        return S_OK;
    }
    const int room = ffmpeg().swr_get_out_samples(swr_, 0);
    if (room <= 0) {
        return S_OK;
    }
    const size_t held = pcm.size();
    pcm.resize(held + static_cast<size_t>(room) * pcm_.nBlockAlign);
    uint8_t* out = pcm.data() + held;
    // A null input makes the resampler give up what it has buffered. A failed conversion counts as
    // 0 frames, so pcm returns to its former length.
    const int made = ffmpeg().swr_convert(swr_, &out, room, nullptr, 0);
    pcm.resize(held + static_cast<size_t>(made > 0 ? made : 0) * pcm_.nBlockAlign);
    return S_OK;
}
