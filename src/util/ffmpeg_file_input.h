// A file opened by one of FFmpeg's demuxers through an I/O context of our
// own over a FileWrapper: reads go through a FileReader (the file's own
// position is not moved, so others may read it meanwhile), and a read that
// fails reaches the demuxer as an I/O error, not as the end of the file.
#pragma once

#include <cstdint>

#include "util/file_reader.h"
#include "util/file_wrapper.h"

struct AVFormatContext;
struct AVIOContext;
struct FfmpegApi;

class FfmpegFileInput {
  public:
    // Reads file, which must outlive the input, from its start.
    FfmpegFileInput(const FfmpegApi& ffmpeg, FileWrapper& file);
    // Closes the demuxer and frees the I/O context.
    ~FfmpegFileInput();
    FfmpegFileInput(const FfmpegFileInput&) = delete;
    FfmpegFileInput& operator=(const FfmpegFileInput&) = delete;

    enum class Opened { Yes, NoMemory, ReadFailed, NotThisFormat };
    // Opens the file with the demuxer of that name only ("ape", "asf"): a
    // file of another format is not one of its files, whatever it holds.
    // NotThisFormat also when there is no such demuxer.
    Opened open(const char* demuxer);

    // The demuxer's context once open gave Yes.
    AVFormatContext* format() const { return format_; }
    // A read of the file failed (not its end).
    bool readFailed() const { return readFailed_; }

  private:
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    const FfmpegApi& ffmpeg_;
    FileWrapper& file_;
    FileReader reader_;
    bool readFailed_ = false;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};
