// The decoding behind the Windows Media reader: libavformat's ASF demuxer
// reading through a FileWrapper, libavcodec's Windows Media Audio decoders,
// and libswresample for interleaved 16-bit output.
//
// Output 0 is the file's first stream, attached pictures aside; the other
// streams are not read. Its PCM has the stream's own rate and channel count.
//
// Sample alignment: wmav1 and wmav2 code each frame as an overlapped
// transform, so the decoder's first frame of output is the lead-in half of
// the first transform, which carries no input of any encoder. The lead-in
// depends on the encoder the header names:
// - the Windows Media Format SDK (WMFSDKVersion 9 to 12, no "Lavf" in
//   WM/EncodingSettings): two frames, all that the decoder asks to skip, as
//   FFmpeg's default decoding drops; the header's play duration less preroll
//   then matches what is left, and the end is cut there.
// - any other (FFmpeg's encoder, which delays its input by one frame of
//   silence, and this library's writer): that one frame, half of what the
//   decoder asks to skip. The end is cut at the header's duration when that
//   is finer than a millisecond, as this library's writer gives it; one in
//   whole milliseconds (FFmpeg's muxer, which rounds each packet's time)
//   cuts nothing.
// The duration cuts only where it is shorter than the decoding. The other
// decoders skip what their own streams say.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wmsdk/asf_guid.h"
#include "sxconvert.h"
#include "util/dual_string.h"
#include "util/ffmpeg_file_input.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;
struct FfmpegApi;

class WmAudioDecoder {
  public:
    WmAudioDecoder();
    ~WmAudioDecoder();
    WmAudioDecoder(const WmAudioDecoder&) = delete;
    WmAudioDecoder& operator=(const WmAudioDecoder&) = delete;

    // Opens the file and reads its header: NS_E_FILE_NOT_FOUND,
    // NS_E_FILE_OPEN_FAILED, or NS_E_INVALID_DATA when it is no ASF file
    // with a stream.
    HRESULT open(const DualString& path);

    // Output 0 is an audio stream.
    bool isAudio() const { return audio_; }
    // Output 0 is audio that no decoder here reads; it then gives no PCM.
    bool codecMissing() const { return audio_ && codec_ == nullptr; }
    // The stream's wave format tag (audio) or 0.
    uint16_t formatTag() const { return formatTag_; }
    // The stream's codec tag as a four-character code (video) or 0.
    uint32_t fourcc() const { return fourcc_; }
    // The 16-bit PCM of output 0; valid when it is audio.
    const WAVEFORMATEX& pcmFormat() const { return pcm_; }

    // Replaces pcm with the next decoded run of output 0, whole frames of
    // pcmFormat(): S_OK with at least one frame, S_FALSE at the end of the
    // stream (a stream the demuxer cannot read on from ends there),
    // NS_E_FILE_READ when the file cannot be read, E_OUTOFMEMORY.
    HRESULT next(std::vector<uint8_t>& pcm);

  private:
    HRESULT openDecoder(int streamIndex);
    // Feeds the decoder one packet of output 0 (or the end); S_FALSE when
    // there is nothing left to feed.
    HRESULT feed();
    // Converts the frame's samples from `skip` on and appends them to pcm.
    HRESULT convert(int skip, std::vector<uint8_t>& pcm);
    // What the resampler still holds at the end.
    HRESULT drain(std::vector<uint8_t>& pcm);
    // Cuts pcm where the header's duration ends (the decoding then ends).
    void limitToDuration(std::vector<uint8_t>& pcm);

    // The FFmpeg table open loaded: every call of it comes after.
    const FfmpegApi& ffmpeg() const { return *ffmpeg_; }
    const FfmpegApi* ffmpeg_ = nullptr;
    std::unique_ptr<FileWrapper> file_;
    std::unique_ptr<FfmpegFileInput> input_;  // file_ through the ASF demuxer
    AVFormatContext* format_ = nullptr;       // input_'s
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrFormat_ = -1;
    int swrRate_ = 0;
    int swrChannels_ = 0;
    int stream_ = -1;
    bool audio_ = false;
    uint16_t formatTag_ = 0;
    uint32_t fourcc_ = 0;
    WAVEFORMATEX pcm_{};
    // The lead-in still to discard, in samples; -1 until the decoder says.
    int64_t leadIn_ = 0;
    bool manualSkip_ = false;
    bool sdkLeadIn_ = false;  // the SDK's encoders wrote the file
    // Frames the header's duration still allows; -1 when it gives none.
    int64_t remaining_ = -1;
    bool fed_ = false;  // the end was sent to the decoder
    bool ended_ = false;
    uint32_t failures_ = 0;
};
