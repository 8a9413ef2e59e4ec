// The decompressor behind IAPEDecompress: libavformat's APE demuxer reading
// through a FileWrapper, and libavcodec's APE decoder with frame CRCs checked:
// every file version these read. Each frame is decoded whole, so a frame that
// fails its CRC delivers nothing; only the last frame of a file cut short is
// decoded as far as its bytes go, as ffmpeg does. The audio stream is read,
// the pictures of an APEv2 tag (more streams to the demuxer) are not.
#pragma once

#include <memory>

#include "formats/ape/ape_decompress.h"
#include "formats/ape/ape_frame_decoders.h"
#include "util/ffmpeg_file_input.h"
#include "util/file_wrapper.h"

struct AVIOContext;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct FfmpegApi;

class ApeDecompressor final : public IAPEDecompress {
  public:
    ApeDecompressor();
    ~ApeDecompressor() override;
    ApeDecompressor(const ApeDecompressor&) = delete;
    ApeDecompressor& operator=(const ApeDecompressor&) = delete;

    // Opens the file, to be decoded on up to `threads` threads; APE_SUCCESS
    // or the error CreateIAPEDecompress reports.
    int open(const char* name, uint32_t threads = 1);

    int GetData(void* buffer, int64_t blocks, int64_t* retrieved) override;
    int64_t GetInfo(int field) override;

  private:
    // Opens file_ with the APE demuxer into format_; format_ stays null for
    // a file of no frames (openEmpty). APE_SUCCESS or the error.
    int openDemuxer();
    // A file of no frames, which the demuxer refuses: header only.
    bool openEmpty();
    // Finds the audio stream and takes its format; APE_SUCCESS or the error.
    int readStreamInfo();
    // Whether the frame data the header counts fits the file; sets fileCut_
    // when it runs past the end.
    bool frameDataFits();
    // Fills frame_ with the next decoded frame: 0, 1 at the end, or an error.
    int decodeNext();
    // Copies count blocks of frame_ from the read position, interleaved.
    void copyOut(uint8_t* out, int count);
    // Opens the lenient decoder and gives it the last packet, cut by the end
    // of the file; false when it cannot be had.
    bool salvageCutPacket();
    // decodeNext from the lenient decoder: what it decodes before it fails.
    int decodeSalvaged();
    // The next audio packet for the decoders of several threads.
    int readPacket(AVPacket* packet);
    // decodeNext from the decoders of several threads.
    int decodeParallel();

    // The FFmpeg table open loaded: every call of it comes after.
    const FfmpegApi& ffmpeg() const { return *ffmpeg_; }
    const FfmpegApi* ffmpeg_ = nullptr;
    std::unique_ptr<FileWrapper> file_;
    std::unique_ptr<FfmpegFileInput> input_;  // file_ through the APE demuxer
    AVFormatContext* format_ = nullptr;       // input_'s
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    // The last packet sent to codec_, kept while it decodes.
    AVPacket* sent_ = nullptr;
    // Decodes the cut last packet in pieces, without CRC.
    AVCodecContext* salvage_ = nullptr;
    int audioStream_ = 0;
    // The header's frames reach past the end of the file.
    bool fileCut_ = false;
    // sent_ was read up to the end of the file.
    bool sentReachesEnd_ = false;
    AVFrame* frame_ = nullptr;
    int frameRead_ = 0;  // blocks of frame_ already delivered

    int version_ = 0;
    int level_ = 0;
    int flags_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bits_ = 0;
    int64_t totalBlocks_ = 0;
    int64_t totalFrames_ = 0;
    int64_t fileBytes_ = 0;
    int64_t currentBlock_ = 0;
    bool ended_ = false;
    int error_ = APE_SUCCESS;
    // Decodes the frames on several threads; null on one.
    std::unique_ptr<ApeFrameDecoders> parallel_;
};
