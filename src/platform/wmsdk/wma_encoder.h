// The Windows Media Audio encoder: libavcodec's wmav2 over integer PCM of
// any rate and channel count (converted by libswresample), giving coded
// frames of the stream's block size.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sxconvert.h"
#include "util/hresult.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;
struct FfmpegApi;

class WmaEncoder {
  public:
    // Takes each coded frame (blockAlign bytes); a failure stops the encoding.
    using FrameSink = std::function<HRESULT(const uint8_t* data, uint32_t size)>;

    WmaEncoder() = default;
    ~WmaEncoder();
    WmaEncoder(const WmaEncoder&) = delete;
    WmaEncoder& operator=(const WmaEncoder&) = delete;

    // Opens the encoder for a stream of the format tag 0x161 with these
    // values. The bit rate is set so that each coded frame takes exactly
    // blockAlign bytes. NS_E_AUDIO_CODEC_NOT_INSTALLED for another tag or no
    // encoder; NS_E_INVALID_PROFILE for values it cannot meet (more than two
    // channels, over 48 kHz, under 24 kbit/s, a block size far from the
    // average byte rate).
    HRESULT open(const WAVEFORMATEX& stream);
    // The PCM that write() takes: integer PCM of 8, 16 or 32 bits, 1 to 8
    // channels. NS_E_INVALID_INPUT_FORMAT otherwise.
    HRESULT setInput(const WAVEFORMATEX& pcm);
    // Encodes bytes of input PCM (whole frames; a partial frame is kept).
    HRESULT write(const uint8_t* pcm, size_t bytes, const FrameSink& sink);
    // Encodes what is left, the last frame filled with silence, and the
    // frames the encoder holds back.
    HRESULT finish(const FrameSink& sink);

    // Samples of one coded frame; the encoder's output lags its input by one
    // frame.
    uint32_t frameLength() const { return frameLength_; }
    uint32_t sampleRate() const { return rate_; }
    // The codec's private bytes of the format record.
    const std::vector<uint8_t>& extraData() const { return extraData_; }
    // Samples at the stream's rate handed to the encoder, the silence at the
    // end not counted.
    uint64_t samplesEncoded() const { return samples_; }

  private:
    HRESULT openCodec(int64_t bitrate);
    HRESULT encodeFrames(bool all, const FrameSink& sink);
    HRESULT sendFrame(const AVFrame* frame, const FrameSink& sink);
    void release();

    // The FFmpeg table open loaded: every call of it comes after.
    const FfmpegApi& ffmpeg() const { return *ffmpeg_; }
    const FfmpegApi* ffmpeg_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> partial_;
    std::vector<float> converted_;
    WAVEFORMATEX input_{};
    uint32_t rate_ = 0;
    uint16_t channels_ = 0;
    uint16_t blockAlign_ = 0;
    uint32_t frameLength_ = 0;
    std::vector<uint8_t> extraData_;
    uint64_t samples_ = 0;
    int64_t nextPts_ = 0;
    bool finished_ = false;
};
