// Frames decoded on several threads: the caller's demuxer reads the packets
// in file order, each worker decodes them with a decoder of its own (an APE
// packet is one frame, decoded from a fresh state), and the frames come back
// in file order, so the PCM is that of one decoder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct FfmpegApi;

// Opens an APE decoder of ffmpeg for the stream of par into *context. With `checked`,
// a frame that fails its CRC is an error and each frame is decoded in one
// piece. Returns APE_SUCCESS, APE_ERROR_INSUFFICIENT_MEMORY or
// APE_ERROR_INVALID_INPUT_FILE (*context is then null).
int openApeDecoder(const FfmpegApi& ffmpeg, const AVCodecParameters* par, bool checked,
                   AVCodecContext** context);

class ApeFrameDecoders {
  public:
    // Reads the next audio packet into the one given: 0, 1 at the end, else
    // an APE error. Called on the thread that calls next().
    using PacketSource = std::function<int(AVPacket*)>;

    // Decoders of ffmpeg (which must outlive them) for the stream of par on
    // up to `threads` threads (started as packets arrive), reading at most
    // threads + 1 packets ahead; null when no decoder opens.
    static std::unique_ptr<ApeFrameDecoders> create(const FfmpegApi& ffmpeg,
                                                    const AVCodecParameters* par, uint32_t threads,
                                                    PacketSource source);
    // Stops the workers; a frame being decoded is finished first.
    ~ApeFrameDecoders();
    ApeFrameDecoders(const ApeFrameDecoders&) = delete;
    ApeFrameDecoders& operator=(const ApeFrameDecoders&) = delete;

    // Swaps the next frame in file order for frame (the old one is freed
    // here): 0; 1 after the last; else the error of the first packet that
    // could not be read or decoded, once every frame before it was delivered.
    int next(AVFrame*& frame);

  private:
    struct Job {
        AVPacket* packet = nullptr;  // null: a marker of the end or of a read error
        std::vector<AVFrame*> frames;
        size_t taken = 0;
        int result = 0;
        enum class State { Queued, Decoding, Done } state = State::Queued;
    };

    ApeFrameDecoders(const FfmpegApi& ffmpeg, const AVCodecParameters* par, uint32_t threads,
                     PacketSource source);
    // Reads one packet into a new job; false at the end or on an error.
    bool readAhead();
    // Starts a worker with a decoder of its own; false when none opens.
    bool startWorker();
    void work(AVCodecContext* context);
    void decode(AVCodecContext* context, Job& job) const;
    void release(Job& job) const;
    const FfmpegApi& ffmpeg() const { return ffmpeg_; }

    const FfmpegApi& ffmpeg_;
    const AVCodecParameters* par_;
    const uint32_t maxThreads_;
    PacketSource source_;
    bool readEnded_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::deque<std::unique_ptr<Job>> jobs_;  // oldest first
    std::vector<AVCodecContext*> contexts_;  // one a worker
    std::vector<std::thread> workers_;
};
