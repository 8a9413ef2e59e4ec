/*
 * Feeds an FFmpeg demuxer from a FileWrapper through read and seek callbacks that share one
 * FileReader. open builds the I/O context, then the format context, and keeps both in members so
 * that the destructor can free whatever was reached. A failed read is remembered in readFailed_,
 * by which open tells an unreadable file from one of another format.
 */
#include "util/ffmpeg_file_input.h"

#include <cerrno>

#include "util/ffmpeg_api.h"

namespace {

constexpr int kIoBufferBytes = 1 << 16;

}  // namespace

FfmpegFileInput::FfmpegFileInput(const FfmpegApi& ffmpeg, FileWrapper& file)
    : ffmpeg_(ffmpeg), file_(file), reader_(file, 0) {}

// The demuxer is closed first, while its I/O context still exists. The buffer is freed through io_
// because FFmpeg may have replaced the one open allocated.
FfmpegFileInput::~FfmpegFileInput() {
    ffmpeg_.avformat_close_input(&format_);
    if (io_ != nullptr) {
        ffmpeg_.av_freep(&io_->buffer);
        ffmpeg_.avio_context_free(&io_);
    }
}

int FfmpegFileInput::read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<FfmpegFileInput*>(opaque);
    const uint32_t got = self->reader_.read(buffer, static_cast<uint32_t>(size));
    if (got > 0) {
        return static_cast<int>(got);
    }
    // Bytes read before an error are handed out first; the following call gets none and reports
    // the error here.
    if (failed(self->reader_.error())) {
        self->readFailed_ = true;
        return AVERROR(EIO);
    }
    return AVERROR_EOF;
}

int64_t FfmpegFileInput::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FfmpegFileInput*>(opaque);
    // AVSEEK_FORCE is only a hint bit and would spoil the comparisons with whence.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
        return static_cast<int64_t>(self->file_.size());
    }
    const int64_t at = self->reader_.seek(offset, whence);
    return at >= 0 ? at : AVERROR(EINVAL);
}

FfmpegFileInput::Opened FfmpegFileInput::open(const char* demuxer) {
    auto* buffer = static_cast<unsigned char*>(ffmpeg_.av_malloc(kIoBufferBytes));
    if (buffer == nullptr) {
        return Opened::NoMemory;
    }
    io_ = ffmpeg_.avio_alloc_context(buffer, kIoBufferBytes, 0, this, read, nullptr, seek);
    if (io_ == nullptr) {
        ffmpeg_.av_free(buffer);
        return Opened::NoMemory;
    }
    format_ = ffmpeg_.avformat_alloc_context();
    if (format_ == nullptr) {
        return Opened::NoMemory;
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* input = ffmpeg_.av_find_input_format(demuxer);
    // On failure avformat_open_input frees the context and nulls format_.
    if (input == nullptr || ffmpeg_.avformat_open_input(&format_, nullptr, input, nullptr) < 0) {
        return readFailed_ ? Opened::ReadFailed : Opened::NotThisFormat;
    }
    return Opened::Yes;
}
