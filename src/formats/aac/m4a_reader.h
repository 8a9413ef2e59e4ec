// The audio of an MP4 (M4A) file, AAC or ALAC: libavformat's MP4 demuxer
// over a FileWrapper and libavcodec's decoders, as interleaved PCM (16-bit
// for AAC, the stored width for ALAC). The priming samples the edit list
// skips are dropped and the audio ends where the track's duration says.
#pragma once

#include <cstdint>
#include <memory>

#include "convert/pcm_buffer.h"
#include "util/dual_string.h"
#include "util/ffmpeg_file_input.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct FfmpegApi;

class M4aReader {
  public:
    M4aReader() = default;
    ~M4aReader();
    M4aReader(const M4aReader&) = delete;
    M4aReader& operator=(const M4aReader&) = delete;

    // Opens the file and its first AAC or ALAC track. NS_E_FILE_NOT_FOUND,
    // NS_E_FILE_READ, NS_E_AUDIO_CODEC_NOT_INSTALLED (no FFmpeg module or
    // decoder), NS_E_INVALID_DATA (not an MP4 file with such a track).
    HRESULT open(const DualString& name);
    // Appends the next decoded frame; 1 at the end, a negative status when
    // the file fails to read or decode.
    HRESULT read(PcmBuffer& out);

    bool isAlac() const { return alac_; }
    uint32_t rate() const { return rate_; }
    uint16_t channels() const { return channels_; }
    uint16_t bits() const { return bits_; }
    uint32_t blockAlign() const { return uint32_t{channels_} * bits_ / 8; }
    // Samples per channel the track holds; 0 when it does not tell.
    uint64_t totalSamples() const { return total_; }
    uint64_t deliveredSamples() const { return delivered_; }
    uint32_t bitrateKbps() const { return kbps_; }

  private:
    // Receives the next frame into frame_: 0, 1 at the end, or a failure.
    HRESULT decodeNext();
    void copyOut(uint8_t* out, int from, int count) const;
    void release();

    const FfmpegApi& ffmpeg() const { return *ffmpeg_; }
    const FfmpegApi* ffmpeg_ = nullptr;
    std::unique_ptr<FileWrapper> file_;
    std::unique_ptr<FfmpegFileInput> input_;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    bool alac_ = false;
    bool draining_ = false;
    uint32_t rate_ = 0;
    uint16_t channels_ = 0;
    uint16_t bits_ = 0;
    int shift_ = 0;  // of a 32-bit decoded sample down to bits_
    uint64_t total_ = 0;
    uint64_t delivered_ = 0;
    uint32_t kbps_ = 0;
};
