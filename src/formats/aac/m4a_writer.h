// AAC in an MP4 (M4A) file: libavcodec's native AAC encoder and the MP4
// muxer, writing through a FileWrapper. The movie's time scale is the sample
// rate and an edit list skips the encoder's priming samples and ends at the
// last real one, so a reader that honours it gets exactly the samples given.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "util/dual_string.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"
#include "util/writer_file.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct FfmpegApi;

class M4aWriter {
  public:
    M4aWriter() = default;
    ~M4aWriter();
    M4aWriter(const M4aWriter&) = delete;
    M4aWriter& operator=(const M4aWriter&) = delete;

    // Writes into given (not owned), else creates name, for PCM of rate,
    // channels (1 or 2) and bits (8, 16, 24 or 32, integer), encoded at
    // kbps. NS_E_AUDIO_CODEC_NOT_INSTALLED without the FFmpeg module or its
    // encoder, SX_E_UNSUPPORTED_OUTPUT for settings the encoder refuses,
    // else the file's failure.
    HRESULT open(FileWrapper* given, const DualString& name, uint32_t rate, uint16_t channels,
                 uint16_t bits, uint32_t kbps);
    // Encodes whole sample frames of data; a partial frame is kept for the
    // next call.
    HRESULT write(const uint8_t* data, size_t bytes);
    // Encodes what is left, writes the index and closes the file; fails with
    // AVIERR_NODATA when no sample arrived (MP4 holds no empty track). A
    // second call does nothing.
    HRESULT finish();

  private:
    static int writeBytes(void* opaque, uint8_t* buffer, int size);
    static int64_t seekTo(void* opaque, int64_t offset, int whence);
    // Sends frame_ (null: the end) and writes the packets that come out.
    HRESULT encode(bool last);
    HRESULT failure(HRESULT code);
    void release();

    const FfmpegApi& ffmpeg() const { return *ffmpeg_; }
    const FfmpegApi* ffmpeg_ = nullptr;
    WriterFile file_;
    bool writeFailed_ = false;
    AVIOContext* io_ = nullptr;
    AVFormatContext* muxer_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    uint16_t channels_ = 0;
    uint16_t bytesPerSample_ = 0;
    int frameLength_ = 0;
    int filled_ = 0;  // samples in frame_
    int64_t nextPts_ = 0;
    std::vector<uint8_t> partial_;
    bool open_ = false;
};
