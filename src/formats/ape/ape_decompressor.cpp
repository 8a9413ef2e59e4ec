/*
 * Turns an APE file into interleaved PCM. open loads FFmpeg, demuxes the file and takes the
 * stream's format; GetData then asks decodeNext for one decoded frame at a time and copies blocks
 * out of it. The frame comes from the checked decoder on the calling thread, from the decoders of
 * several threads, or from a lenient decoder once the file's cut last packet has been handed to
 * it. These paths share frame_ and frameRead_: a new frame sets the read position to 0 and copyOut
 * moves it on. ended_ and error_ make the end or a failure final, so later calls decode nothing
 * more.
 */
#include "formats/ape/ape_decompressor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "formats/ape/ape_frame_decoders.h"
#include "formats/ape/ape_header.h"
#include "util/dual_string.h"
#include "util/ffmpeg_library.h"
#include "util/wave_header.h"

// When open fails, the half-opened object is deleted here, so the destructor has to cope with
// whatever stage open reached. *errorCode is written on success too, as APE_SUCCESS.
IAPEDecompress* CreateIAPEDecompress(const char* name, int* errorCode, uint32_t threads) {
    auto* decompressor = new (std::nothrow) ApeDecompressor();
    int error =
        decompressor == nullptr ? APE_ERROR_INSUFFICIENT_MEMORY : decompressor->open(name, threads);
    if (error != APE_SUCCESS) {
        delete decompressor;
        decompressor = nullptr;
    }
    if (errorCode != nullptr) {
        *errorCode = error;
    }
    return decompressor;
}

ApeDecompressor::ApeDecompressor() = default;

// A null ffmpeg_ means that open stopped before it allocated anything FFmpeg has to free. The free
// calls accept pointers that are still null. parallel_ is declared last and so is the first member
// destroyed, while input_, whose streams it refers to, still exists.
ApeDecompressor::~ApeDecompressor() {
    if (ffmpeg_ == nullptr) {
        return;
    }
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().av_packet_free(&packet_);
    ffmpeg().av_packet_free(&sent_);
    ffmpeg().avcodec_free_context(&salvage_);
    ffmpeg().avcodec_free_context(&codec_);
}

int ApeDecompressor::open(const char* name, uint32_t threads) {
    if (name == nullptr || *name == '\0') {
        return APE_ERROR_INVALID_INPUT_FILE;
    }
    ffmpeg_ = loadFfmpeg();
    if (ffmpeg_ == nullptr) {
        return APE_ERROR_CODEC_UNAVAILABLE;
    }
    file_ = std::make_unique<FileWrapper>(DualString(name), GENERIC_READ, FILE_SHARE_READ,
                                          OPEN_EXISTING);
    if (!file_->valid()) {
        return APE_ERROR_INVALID_INPUT_FILE;
    }
    fileBytes_ = static_cast<int64_t>(file_->size());
    int result = openDemuxer();
    // Success with a null format_ means openEmpty took the file: ended_ is set, and no stream or
    // decoder is needed.
    if (result != APE_SUCCESS || format_ == nullptr) {
        return result;
    }
    result = readStreamInfo();
    if (result != APE_SUCCESS) {
        return result;
    }
    const AVCodecParameters* par = format_->streams[audioStream_]->codecpar;
    // Opened even when several threads will decode: it shows that the decoder takes this format,
    // and it does the work if the parallel decoders cannot be created.
    result = openApeDecoder(ffmpeg(), par, true, &codec_);
    if (result != APE_SUCCESS) {
        return result;
    }
    // A file cut short is decoded on one thread, which salvages its last frame.
    if (threads > 1 && !fileCut_ && totalFrames_ > 1) {
        // A null result leaves parallel_ empty, and decodeNext goes on with codec_. create reads
        // no packet, so none is lost in that case.
        parallel_ = ApeFrameDecoders::create(
            ffmpeg(), par, threads, [this](AVPacket* packet) { return readPacket(packet); });
    }
    return APE_SUCCESS;
}

int ApeDecompressor::openDemuxer() {
    input_ = std::make_unique<FfmpegFileInput>(ffmpeg(), *file_);
    packet_ = ffmpeg().av_packet_alloc();
    sent_ = ffmpeg().av_packet_alloc();
    frame_ = ffmpeg().av_frame_alloc();
    if (packet_ == nullptr || sent_ == nullptr || frame_ == nullptr) {
        return APE_ERROR_INSUFFICIENT_MEMORY;
    }
    const FfmpegFileInput::Opened opened = input_->open("ape");
    if (opened == FfmpegFileInput::Opened::NoMemory) {
        return APE_ERROR_INSUFFICIENT_MEMORY;
    }
    if (opened == FfmpegFileInput::Opened::ReadFailed) {
        return APE_ERROR_IO_READ;
    }
    // A file of no frames is refused by the demuxer just like a file that is not APE; the header
    // tells the two apart.
    if (opened == FfmpegFileInput::Opened::NotThisFormat) {
        return openEmpty() ? APE_SUCCESS : APE_ERROR_INVALID_INPUT_FILE;
    }
    format_ = input_->format();
    return APE_SUCCESS;
}

int ApeDecompressor::readStreamInfo() {
    // The pictures of an APEv2 tag come as further streams.
    audioStream_ = -1;
    // The loop condition stops at the first APE stream, so later streams cannot replace it.
    for (unsigned i = 0; i < format_->nb_streams && audioStream_ < 0; ++i) {
        if (format_->streams[i]->codecpar->codec_id == AV_CODEC_ID_APE) {
            audioStream_ = static_cast<int>(i);
        }
    }
    if (audioStream_ < 0 || !frameDataFits()) {
        return APE_ERROR_INVALID_INPUT_FILE;
    }
    const AVStream* stream = format_->streams[audioStream_];
    const AVCodecParameters* par = stream->codecpar;
    // The version, level and flags are three little-endian 16-bit values at offsets 0, 2 and 4, so
    // fewer than 6 bytes cannot hold them.
    if (par->extradata == nullptr || par->extradata_size < 6) {
        return APE_ERROR_INVALID_INPUT_FILE;
    }
    version_ = getLe16(par->extradata);
    level_ = getLe16(par->extradata + 2);
    flags_ = getLe16(par->extradata + 4);
    sampleRate_ = par->sample_rate;
    channels_ = par->ch_layout.nb_channels;
    bits_ = par->bits_per_coded_sample;
    // An unknown duration is a negative value in FFmpeg; taken as 0, it makes the length and the
    // average bitrate 0 in GetInfo.
    totalBlocks_ = stream->duration > 0 ? stream->duration : 0;
    totalFrames_ = stream->nb_frames;
    // copyOut and the block size depend on these limits: one or two channels and whole bytes of 1,
    // 2 or 3 a sample.
    if (sampleRate_ <= 0 || (channels_ != 1 && channels_ != 2) ||
        (bits_ != 8 && bits_ != 16 && bits_ != 24)) {
        return APE_ERROR_INVALID_INPUT_FILE;
    }
    return APE_SUCCESS;
}

bool ApeDecompressor::frameDataFits() {
    uint8_t start[ApeHeader::kBytes];
    ApeHeader header;
    if (file_->readAt(0, start, sizeof start) != sizeof start ||
        !header.parse(start, sizeof start)) {
        return true;  // the demuxer read it: nothing more to check
    }
    // Counts the file cannot hold would be decoded from whatever bytes
    // follow, into hours of noise.
    if (!header.fits(static_cast<uint64_t>(fileBytes_))) {
        return false;
    }
    // The first term is widened so that the whole sum runs in 64 bits. For example, 52 + 24 + 40 +
    // 0 + 900 = 1016 in a file of 1000 bytes sets fileCut_, which keeps decoding on one thread and
    // permits the salvage of the last frame.
    const uint64_t frameEnd = uint64_t{header.descriptorBytes} + header.headerBytes +
                              header.seekTableBytes + header.headerDataBytes +
                              header.frameDataBytes;
    fileCut_ = frameEnd > static_cast<uint64_t>(fileBytes_);
    return true;
}

bool ApeDecompressor::openEmpty() {
    uint8_t start[ApeHeader::kBytes + 64];
    // A short file may give fewer bytes than asked, so parse gets the count actually read.
    const uint32_t got = file_->readAt(0, start, sizeof start);
    ApeHeader header;
    if (!header.parse(start, got) || header.totalFrames != 0 || header.version > 3990 ||
        header.sampleRate == 0 || (header.channels != 1 && header.channels != 2) ||
        (header.bitsPerSample != 8 && header.bitsPerSample != 16 && header.bitsPerSample != 24)) {
        return false;
    }
    version_ = header.version;
    level_ = header.compressionLevel;
    flags_ = header.formatFlags;
    // A rate above INT_MAX would turn negative as an int, and GetInfo divides by the rate only
    // when it is positive.
    sampleRate_ = static_cast<int>(std::min<uint32_t>(header.sampleRate, INT_MAX));
    channels_ = header.channels;
    bits_ = header.bitsPerSample;
    // GetData tests this before it calls decodeNext, which would need the format_ and codec_ that
    // stay null here.
    ended_ = true;
    return true;
}

namespace {

// 0 for a frame of the file's format, else the error.
int checkFrame(const AVFrame* frame, int channels, int bits) {
    // copyOut trusts channels_ and bits_ when it reads the planes, so a frame of another layout
    // has to be stopped here. 24-bit audio is expected in 32-bit samples.
    const bool expected = frame->ch_layout.nb_channels == channels &&
                          frame->format == (bits == 8    ? AV_SAMPLE_FMT_U8P
                                            : bits == 16 ? AV_SAMPLE_FMT_S16P
                                                         : AV_SAMPLE_FMT_S32P);
    return expected ? 0 : APE_ERROR_INVALID_INPUT_FILE;
}

}  // namespace

// Returns 0 with a packet that the caller releases, 1 at the end of the file, or an error.
// ApeFrameDecoders calls it on the thread that calls GetData, so the worker threads do not touch
// format_.
int ApeDecompressor::readPacket(AVPacket* packet) {
    for (;;) {
        const int ret = ffmpeg().av_read_frame(format_, packet);
        if (ret == AVERROR_EOF) {
            return 1;
        }
        if (ret < 0) {
            return ret == AVERROR(EIO) ? APE_ERROR_IO_READ : APE_ERROR_INVALID_INPUT_FILE;
        }
        if (packet->stream_index == audioStream_) {
            return 0;
        }
        ffmpeg().av_packet_unref(packet);  // a picture
    }
}

int ApeDecompressor::decodeParallel() {
    for (;;) {
        // next swaps frames: frame_ receives the decoded one, and the old one goes back to be
        // freed with its job. The end (1) and errors pass through to GetData unchanged.
        const int result = parallel_->next(frame_);
        if (result != 0) {
            return result;
        }
        frameRead_ = 0;
        if (checkFrame(frame_, channels_, bits_) != 0) {
            return APE_ERROR_INVALID_INPUT_FILE;
        }
        if (frame_->nb_samples > 0) {
            return 0;
        }
    }
}

// Once salvage_ exists the checked decoder has already failed, so the test for it comes first. The
// loop below takes frames from codec_ until it answers EAGAIN, and feeds it another packet only
// then.
int ApeDecompressor::decodeNext() {
    if (salvage_ != nullptr) {
        return decodeSalvaged();
    }
    if (parallel_ != nullptr) {
        return decodeParallel();
    }
    for (;;) {
        int ret = ffmpeg().avcodec_receive_frame(codec_, frame_);
        if (ret == 0) {
            frameRead_ = 0;
            if (checkFrame(frame_, channels_, bits_) != 0) {
                return APE_ERROR_INVALID_INPUT_FILE;
            }
            if (frame_->nb_samples > 0) {
                return 0;
            }
            continue;
        }
        // Comes once the null packet sent below has made the decoder give out everything it still
        // held.
        if (ret == AVERROR_EOF) {
            return 1;
        }
        if (ret != AVERROR(EAGAIN)) {
            // A last frame cut by the end of the file gives what decodes.
            if (ret != AVERROR(EIO) && salvageCutPacket()) {
                return decodeSalvaged();
            }
            return ret == AVERROR(EIO) ? APE_ERROR_IO_READ : APE_ERROR_INVALID_INPUT_FILE;
        }
        ret = ffmpeg().av_read_frame(format_, packet_);
        if (ret == AVERROR_EOF) {
            // A null packet tells the decoder that no more input follows; the loop then collects
            // the remaining frames up to AVERROR_EOF.
            ret = ffmpeg().avcodec_send_packet(codec_, nullptr);
        } else if (ret < 0) {
            return ret == AVERROR(EIO) ? APE_ERROR_IO_READ : APE_ERROR_INVALID_INPUT_FILE;
        } else if (packet_->stream_index != audioStream_) {
            ffmpeg().av_packet_unref(packet_);  // a picture
            continue;
        } else {
            // sent_ takes its own reference to the data, because packet_ is released right after
            // the send and salvageCutPacket may have to decode the same bytes again.
            ffmpeg().av_packet_unref(sent_);
            ffmpeg().av_packet_ref(sent_, packet_);
            // The demuxer reads frames in whole 32-bit words: up to 3 bytes
            // of a file cut short are left behind the last one.
            sentReachesEnd_ = ffmpeg().avio_tell(format_->pb) + 3 >= fileBytes_;
            ret = ffmpeg().avcodec_send_packet(codec_, packet_);
            ffmpeg().av_packet_unref(packet_);
        }
        if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
            if (salvageCutPacket()) {
                return decodeSalvaged();
            }
            return APE_ERROR_INVALID_INPUT_FILE;
        }
    }
}

bool ApeDecompressor::salvageCutPacket() {
    // Only a packet that the end of the file cut short: a damaged frame in
    // the middle of the file delivers nothing.
    if (!fileCut_ || !sentReachesEnd_ || sent_->size <= 0) {
        return false;
    }
    if (openApeDecoder(ffmpeg(), format_->streams[audioStream_]->codecpar, false, &salvage_) !=
            APE_SUCCESS ||
        ffmpeg().avcodec_send_packet(salvage_, sent_) < 0) {
        // decodeNext takes a non-null salvage_ as a sign that salvage is under way, so a failed
        // attempt has to leave it null. The caller then reports the frame as damaged.
        ffmpeg().avcodec_free_context(&salvage_);
        salvage_ = nullptr;
        return false;
    }
    ffmpeg().av_packet_unref(sent_);
    return true;
}

// The lenient decoder gets a single packet, so EAGAIN, its request for more, counts as the end as
// well. Returning 1 instead of an error makes a cut file finish with APE_SUCCESS.
int ApeDecompressor::decodeSalvaged() {
    for (;;) {
        const int ret = ffmpeg().avcodec_receive_frame(salvage_, frame_);
        if (ret != 0) {
            // Its first failure ends the data, as the end of the file would.
            return 1;
        }
        frameRead_ = 0;
        if (checkFrame(frame_, channels_, bits_) != 0) {
            return 1;
        }
        if (frame_->nb_samples > 0) {
            return 0;
        }
    }
}

// Needs a frame that passed checkFrame and a count no larger than what is left of it. Each
// channel's plane is walked in turn, writing every channels_-th sample: in 16-bit stereo the
// second channel starts at out + 2 and steps 4 bytes.
void ApeDecompressor::copyOut(uint8_t* out, int count) {
    const int start = frameRead_;
    if (bits_ == 8) {
        for (int c = 0; c < channels_; ++c) {
            const uint8_t* in = frame_->extended_data[c] + start;
            uint8_t* o = out + c;
            for (int i = 0; i < count; ++i, o += channels_) {
                *o = in[i];
            }
        }
    } else if (bits_ == 16) {
        for (int c = 0; c < channels_; ++c) {
            const auto* in = reinterpret_cast<const int16_t*>(frame_->extended_data[c]) + start;
            uint8_t* o = out + 2 * c;
            for (int i = 0; i < count; ++i, o += 2 * channels_) {
                putLe16(o, static_cast<uint16_t>(in[i]));
            }
        }
    } else {
        // 24-bit samples come in the top bits of 32.
        for (int c = 0; c < channels_; ++c) {
            const auto* in = reinterpret_cast<const int32_t*>(frame_->extended_data[c]) + start;
            uint8_t* o = out + 3 * c;
            for (int i = 0; i < count; ++i, o += 3 * channels_) {
                // The shift is done unsigned, and the three bytes keep the sign: 0x12345600
                // becomes 56 34 12, and -1, held as 0xFFFFFF00, becomes FF FF FF.
                const auto v = static_cast<uint32_t>(in[i]) >> 8;
                o[0] = static_cast<uint8_t>(v);
                o[1] = static_cast<uint8_t>(v >> 8);
                o[2] = static_cast<uint8_t>(v >> 16);
            }
        }
    }
    // Moved only after the last channel, since every plane is read from the same start.
    frameRead_ += count;
}

// Serves a request across frame borders: 100000 blocks from frames of 73728 take the whole first
// frame and 26272 blocks of the second, and the rest waits in frame_ for the next call. When a
// later frame fails, the blocks already copied in this call still count in *retrieved, next to the
// error returned.
int ApeDecompressor::GetData(void* buffer, int64_t blocks, int64_t* retrieved) {
    if (retrieved != nullptr) {
        *retrieved = 0;
    }
    if (blocks < 0 || (blocks > 0 && buffer == nullptr)) {
        return APE_ERROR_BAD_PARAMETER;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const int blockAlign = bits_ / 8 * channels_;
    int64_t got = 0;
    while (got < blocks) {
        if (frame_ != nullptr && frameRead_ < frame_->nb_samples) {
            // The minimum is taken in 64 bits and cannot exceed the frame's own int count, so the
            // cast loses nothing.
            const int n =
                static_cast<int>(std::min<int64_t>(blocks - got, frame_->nb_samples - frameRead_));
            copyOut(out + got * blockAlign, n);
            got += n;
            continue;
        }
        if (ended_) {
            break;
        }
        const int result = decodeNext();
        if (result != 0) {
            ended_ = true;
            // decodeNext may fail with a frame of the wrong format in frame_. Emptying it sets its
            // sample count to 0, so later calls cannot copy from it.
            ffmpeg().av_frame_unref(frame_);
            frameRead_ = 0;
            // 1 is the plain end of the data and leaves error_ at APE_SUCCESS.
            if (result != 1) {
                error_ = result;
            }
        }
    }
    currentBlock_ += got;
    if (retrieved != nullptr) {
        *retrieved = got;
    }
    return error_;
}

int64_t ApeDecompressor::GetInfo(int field) {
    // Multiplied before dividing to keep the milliseconds: 441000 blocks at 44100 Hz give 10000.
    // The result is rounded down.
    const int64_t lengthMs = sampleRate_ > 0 ? totalBlocks_ * 1000 / sampleRate_ : 0;
    switch (field) {
        case APE_INFO_FILE_VERSION:
            return version_;
        case APE_INFO_COMPRESSION_LEVEL:
            return level_;
        case APE_INFO_FORMAT_FLAGS:
            return flags_;
        case APE_INFO_SAMPLE_RATE:
            return sampleRate_;
        case APE_INFO_BITS_PER_SAMPLE:
            return bits_;
        case APE_INFO_BYTES_PER_SAMPLE:
            return bits_ / 8;
        case APE_INFO_CHANNELS:
            return channels_;
        case APE_INFO_BLOCK_ALIGN:
            return bits_ / 8 * channels_;
        case APE_INFO_TOTAL_FRAMES:
            return totalFrames_;
        case APE_INFO_WAV_DATA_BYTES:
            return totalBlocks_ * (bits_ / 8 * channels_);
        case APE_INFO_APE_TOTAL_BYTES:
            return fileBytes_;
        case APE_INFO_TOTAL_BLOCKS:
        case APE_DECOMPRESS_TOTAL_BLOCKS:
            return totalBlocks_;
        case APE_INFO_LENGTH_MS:
        case APE_DECOMPRESS_LENGTH_MS:
            return lengthMs;
        case APE_INFO_AVERAGE_BITRATE:
            // Bits per millisecond: kbit/s.
            return lengthMs > 0 ? fileBytes_ * 8 / lengthMs : 0;
        case APE_INFO_DECOMPRESSED_BITRATE:
            // The cast makes the product 64-bit. 44100 Hz, 2 channels and 16 bits give 1411
            // kbit/s, rounded down from 1411.2.
            return static_cast<int64_t>(sampleRate_) * channels_ * bits_ / 1000;
        case APE_DECOMPRESS_CURRENT_BLOCK:
            return currentBlock_;
        case APE_DECOMPRESS_CURRENT_MS:
            return sampleRate_ > 0 ? currentBlock_ * 1000 / sampleRate_ : 0;
        default:
            return -1;
    }
}
