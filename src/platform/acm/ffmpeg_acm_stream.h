// The codec layer's own conversion stream (the stand-in): decodes the formats
// the codecs here know (PCM, IEEE float, extensible, IMA and MS ADPCM, A-law, mu-law, GSM 6.10
// and MPEG audio) into PCM, on libavcodec and libswresample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/acm/acm_stream.h"
#include "platform/acm/wave_format_info.h"
#include "util/hresult.h"
#include "util/mmresult.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct FfmpegApi;

class FfmpegAcmStream : public AcmStream {
  public:
    ~FfmpegAcmStream() override;
    FfmpegAcmStream(const FfmpegAcmStream&) = delete;
    FfmpegAcmStream& operator=(const FfmpegAcmStream&) = delete;

    // Opens a synchronous stream from the source record (sourceSize bytes) to
    // the target record, which must be PCM or IEEE float (tag 1, 3 or
    // extensible). Rate and channel count may differ only for PCM and float
    // sources. Returns S_OK, or acmResult(ACMERR_NOTPOSSIBLE) when no codec
    // here converts the pair.
    static HRESULT open(const void* source, size_t sourceSize, const void* target,
                        size_t targetSize, std::unique_ptr<AcmStream>* stream);

    // What open would return for the pair, without a stream. A PCM or float
    // source is answered from the records alone, without loading a codec.
    static HRESULT query(const void* source, size_t sourceSize, const void* target,
                         size_t targetSize);

    // ACM_STREAMSIZEF_SOURCE: the destination room that `bytes` of source may
    // need. ACM_STREAMSIZEF_DESTINATION: the source bytes, in whole blocks and
    // at least one, whose output fits in `bytes`.
    HRESULT size(uint32_t bytes, uint32_t flags, uint32_t* result) const override;

    // A header must be prepared before it is converted.
    HRESULT prepareHeader(AcmStreamHeader& header) override;
    HRESULT unprepareHeader(AcmStreamHeader& header) override;

    // Converts whole source blocks (a stream of MPEG frames: every byte) from
    // pbSrc into pbDst and sets cbSrcLengthUsed and cbDstLengthUsed; a partial
    // block stays unused for the next call. With END the partial block is
    // converted too and the codec's delayed output is flushed; the next call
    // after END starts a new stream. START and BLOCKALIGN change nothing here
    // (the state is fresh after open and after END, and only whole blocks are
    // taken anyway). Output that does not fit in pbDst is kept and delivered
    // first by the next call; no source is taken while such output waits.
    HRESULT convert(AcmStreamHeader& header, uint32_t flags) override;

    // Output bytes kept for the next call.
    uint32_t pendingBytes() const override {
        return static_cast<uint32_t>(pending_.size() - pendingStart_);
    }

  private:
    FfmpegAcmStream() = default;
    HRESULT init(const WaveFormatInfo& source, const WaveFormatInfo& target);
    // The checks of the pair and the stream's layout, before any codec.
    HRESULT plan(const WaveFormatInfo& source, const WaveFormatInfo& target);
    HRESULT openCodec(const WaveFormatInfo& source);
    // The header and flags convert() takes: S_OK or the ACM error.
    HRESULT checkConvert(const AcmStreamHeader& header, uint32_t flags) const;
    // Copies what the last call held back to the destination first.
    void deliverPending();
    // Hands the source's bytes to the codec's parser and decodes its frames,
    // until output is held back; *used counts the bytes taken.
    HRESULT parseStream(const uint8_t* src, uint32_t length, uint32_t* used);
    // Decodes the source's whole blocks (and at the end its partial one),
    // until output is held back; *used counts the bytes taken.
    HRESULT decodeBlocks(const uint8_t* src, uint32_t length, bool end, uint32_t* used);
    // padded: data is followed by the codec's padding already.
    HRESULT decode(const uint8_t* data, size_t size, bool padded);
    HRESULT emit(AVFrame* frame);
    HRESULT configureResampler(int format, int rate);
    HRESULT drainResampler();
    // Runs the resampler on frames of input (none: its held-back output) and
    // delivers the result.
    HRESULT resample(const uint8_t** in, int frames, int* produced = nullptr);
    void deliver(const uint8_t* data, size_t size);
    HRESULT finish();
    HRESULT restart();

    // Source.
    // The FFmpeg table openCodec loaded: every call of it comes after.
    const FfmpegApi& ffmpeg() const { return *ffmpeg_; }
    const FfmpegApi* ffmpeg_ = nullptr;
    int codecId_ = 0;
    // A PCM or float source opens its codec on the first convert, so that
    // a stream only sized or left unused loads none.
    WaveFormatInfo pcmSource_;
    bool codecReady_ = false;
    bool streaming_ = false;  // MPEG: split into frames by a parser
    bool shortBlockOk_ = false;
    uint32_t blockBytes_ = 1;
    uint32_t samplesPerBlock_ = 1;
    uint32_t sourceRate_ = 0;
    uint32_t sourceChannels_ = 0;
    uint32_t sourceAvgBytes_ = 0;
    std::vector<uint8_t> extradata_;
    // Target.
    SampleKind targetKind_ = SampleKind::None;
    uint32_t targetRate_ = 0;
    uint32_t targetChannels_ = 0;
    uint32_t targetFrameBytes_ = 0;

    AVCodecContext* codec_ = nullptr;
    AVCodecParserContext* parser_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* resampler_ = nullptr;
    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;

    bool ended_ = false;
    // The conversion in progress.
    uint8_t* dst_ = nullptr;
    uint32_t dstRoom_ = 0;
    uint32_t dstUsed_ = 0;
    std::vector<uint8_t> pending_;
    size_t pendingStart_ = 0;
    std::vector<uint8_t> input_;    // MPEG input with the codec's padding
    std::vector<uint8_t> padded_;   // a block with the codec's padding
    std::vector<uint8_t> scratch_;  // resampler output
};
