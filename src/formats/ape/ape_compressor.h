// The compressor behind IAPECompress: buffers one frame of PCM, encodes it
// with ApeFrameEncoder (or hands it to ApeFrameWorkers, which encode several
// at once) and appends the frames in order to the file as stored (32-bit
// words, bytes reversed); Finish writes the seek table, header and MD5 in
// front.
#pragma once

#include <memory>
#include <vector>

#include "formats/ape/ape_compress.h"
#include "formats/ape/ape_frame_encoder.h"
#include "formats/ape/ape_frame_workers.h"
#include "util/file_wrapper.h"
#include "util/writer_file.h"

struct AVMD5;
struct FfmpegApi;

class ApeCompressor final : public IAPECompress {
  public:
    ApeCompressor();
    ~ApeCompressor() override;

    int Start(const char* outputName, const WAVEFORMATEX* format, int64_t maxAudioBytes,
              int compressionLevel, const void* headerData, int64_t headerBytes) override;
    unsigned char* LockBuffer(int64_t* bytesAvailable) override;
    int UnlockBuffer(int64_t bytesAdded, bool process = true) override;
    int AddData(const void* data, int64_t bytes) override;
    int Finish(const void* terminatingData, int64_t terminatingBytes,
               int64_t wavTerminatingBytes) override;
    int32_t GetFileError() const override { return fileError_; }
    void SetThreads(uint32_t threads) override { threads_ = threads; }
    void SetOutputFile(FileWrapper* file) override { outputFile_ = file; }

  private:
    enum class State { Idle, Started, Finished };

    // Encodes the buffered blocks as one frame and writes it, or queues it
    // and writes the frames done before it.
    int flushFrame();
    // Writes the oldest queued frame, waiting for it.
    int writeOldest();
    // Appends one encoded frame of `blocks` blocks.
    int storeFrame(const std::vector<uint8_t>& frame, uint32_t blocks);
    // Appends logical frame bytes to the stored stream.
    bool writeLogical(const uint8_t* data, size_t count);
    // Writes the bytes at the end of the file and adds them to the MD5.
    bool writeStored(const uint8_t* data, size_t count);
    // Moves `count` bytes of the file from `from` to `to`.
    bool moveData(uint64_t from, uint64_t to, uint64_t count);
    int fail(int error);

    // The FFmpeg table Start loaded: every call of it comes after.
    const FfmpegApi& ffmpeg() const { return *ffmpeg_; }
    const FfmpegApi* ffmpeg_ = nullptr;
    State state_ = State::Idle;
    int error_ = APE_SUCCESS;
    int32_t fileError_ = 0;
    FileWrapper* outputFile_ = nullptr;  // given to the next Start
    WriterFile file_;
    std::unique_ptr<ApeFrameEncoder> encoder_;  // one thread
    std::unique_ptr<ApeFrameWorkers> workers_;  // more
    uint32_t threads_ = 1;
    AVMD5* md5_ = nullptr;

    int level_ = 0;
    uint16_t bits_ = 0;
    uint16_t channels_ = 0;
    uint32_t sampleRate_ = 0;
    uint32_t blockAlign_ = 0;
    uint32_t blocksPerFrame_ = 0;
    uint16_t formatFlags_ = 0;
    uint32_t headerDataBytes_ = 0;
    uint32_t reservedFrames_ = 0;  // seek entries the file has room for

    std::vector<uint8_t> pcm_;  // one frame, with one thread
    uint8_t* fill_ = nullptr;   // the frame being filled
    size_t frameBytes_ = 0;
    size_t filled_ = 0;
    std::vector<uint8_t> frame_;   // one encoded frame
    std::vector<uint8_t> stored_;  // staging for the word-swapped bytes
    uint8_t carry_[4] = {};
    int carried_ = 0;
    uint64_t logicalBytes_ = 0;  // frame bytes so far, before padding
    uint64_t storedBytes_ = 0;
    std::vector<uint64_t> frameStarts_;  // logical offset of each frame
    uint64_t totalBlocks_ = 0;
    uint32_t lastFrameBlocks_ = 0;
};
