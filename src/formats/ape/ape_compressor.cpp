/*
 * Packs PCM into an APE file whose front part is known only at the end. Start checks the format,
 * reserves room for the header and seek table, and opens the file; LockBuffer and UnlockBuffer, or
 * AddData on top of them, fill one frame, which flushFrame encodes directly or queues for the
 * workers. Encoded frames pass in order through storeFrame, writeLogical and writeStored, which
 * also feeds the MD5. Finish drains the queue, shifts the data if the reservation was wrong, and
 * writes the front. The first error sticks in error_ and stops further writing.
 */
#include "formats/ape/ape_compressor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include <unistd.h>

#include "formats/ape/ape_header.h"
#include "util/dual_string.h"
#include "util/ffmpeg_library.h"
#include "util/wave_header.h"

namespace {

// A larger expected size than this is taken as unknown.
constexpr uint64_t kMaxReservedFrames = 1u << 20;
// Bytes swapped and written at a time.
constexpr size_t kStagingBytes = 1u << 16;

}  // namespace

IAPECompress* CreateIAPECompress(int* errorCode) {
    IAPECompress* compressor = new (std::nothrow) ApeCompressor();
    if (errorCode != nullptr) {
        *errorCode = compressor != nullptr ? APE_SUCCESS : APE_ERROR_INSUFFICIENT_MEMORY;
    }
    return compressor;
}

ApeCompressor::ApeCompressor() = default;

ApeCompressor::~ApeCompressor() {
    // A context exists only if Start got past loading FFmpeg, so the table is there to free it
    // with.
    if (md5_ != nullptr) {
        ffmpeg().av_free(md5_);
    }
}

// Keeps the first error and returns that one, even when a later call passes another. The system's
// code is saved at the same moment, because Finish closes the file before a caller may ask for it.
int ApeCompressor::fail(int error) {
    if (error_ == APE_SUCCESS) {
        error_ = error;
        if (error == APE_ERROR_IO_WRITE && file_.isOpen()) {
            fileError_ = file_->error();
        }
    }
    return error_;
}

int ApeCompressor::Start(const char* outputName, const WAVEFORMATEX* format, int64_t maxAudioBytes,
                         int compressionLevel, const void* headerData, int64_t headerBytes) {
    // The state stays Idle until the file is open, so a Start refused for its arguments or for
    // lack of memory can be followed by another.
    if (state_ != State::Idle) {
        return APE_ERROR_BAD_STATE;
    }
    // The upper limit on headerBytes is there because the length is kept in 32 bits.
    if (outputName == nullptr || *outputName == '\0' || format == nullptr ||
        headerBytes < CREATE_WAV_HEADER_ON_DECOMPRESSION || headerBytes > UINT32_MAX ||
        (headerBytes > 0 && headerData == nullptr) || maxAudioBytes < MAX_AUDIO_BYTES_UNKNOWN) {
        return APE_ERROR_BAD_PARAMETER;
    }
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nSamplesPerSec == 0) {
        return APE_ERROR_UNSUPPORTED_FORMAT;
    }
    if (format->nChannels != 1 && format->nChannels != 2) {
        return APE_ERROR_UNSUPPORTED_CHANNEL_COUNT;
    }
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16 &&
        format->wBitsPerSample != 24) {
        return APE_ERROR_UNSUPPORTED_BIT_DEPTH;
    }
    blocksPerFrame_ = apeBlocksPerFrame(compressionLevel);
    // A block count of 0 is how an unknown level shows itself.
    if (blocksPerFrame_ == 0) {
        return APE_ERROR_BAD_COMPRESSION_LEVEL;
    }
    level_ = compressionLevel;
    bits_ = format->wBitsPerSample;
    channels_ = format->nChannels;
    sampleRate_ = format->nSamplesPerSec;
    blockAlign_ = bits_ / 8u * channels_;
    const uint64_t frameBytes = static_cast<uint64_t>(blocksPerFrame_) * blockAlign_;
    reservedFrames_ = 0;
    if (maxAudioBytes > 0) {
        // Rounds up, so that a partial last frame gets its seek entry: with frames of 100 bytes,
        // 250 expected bytes give (250 + 99) / 100 = 3. Above the cap nothing is reserved, and
        // Finish makes the room by moving the data.
        const uint64_t frames =
            (static_cast<uint64_t>(maxAudioBytes) + frameBytes - 1) / frameBytes;
        reservedFrames_ = frames <= kMaxReservedFrames ? static_cast<uint32_t>(frames) : 0;
    }
    formatFlags_ = headerBytes > 0 ? 0 : kApeFlagCreateWavHeader;
    headerDataBytes_ = headerBytes > 0 ? static_cast<uint32_t>(headerBytes) : 0;

    ffmpeg_ = loadFfmpeg();
    if (ffmpeg_ == nullptr) {
        return APE_ERROR_CODEC_UNAVAILABLE;
    }
    try {
        // Just one of workers_ and encoder_ is set up for use, and flushFrame chooses by workers_.
        // With workers, fill_ points into a buffer they own and changes from frame to frame;
        // otherwise it stays on pcm_.
        if (threads_ > 1) {
            workers_ = std::make_unique<ApeFrameWorkers>(*ffmpeg_, level_, bits_, channels_,
                                                         threads_, frameBytes);
            fill_ = workers_->buffer();
        } else {
            encoder_ = std::make_unique<ApeFrameEncoder>(*ffmpeg_, level_, bits_, channels_);
            pcm_.resize(frameBytes);
            fill_ = pcm_.data();
        }
        stored_.resize(kStagingBytes);
    } catch (const std::bad_alloc&) {
        return APE_ERROR_INSUFFICIENT_MEMORY;
    }
    frameBytes_ = frameBytes;
    filled_ = 0;
    // A Start that failed before leaves its context for this one.
    if (md5_ == nullptr) {
        md5_ = ffmpeg().av_md5_alloc();
    }
    if (md5_ == nullptr) {
        return APE_ERROR_INSUFFICIENT_MEMORY;
    }
    ffmpeg().av_md5_init(md5_);

    // Opened after the checks and allocations above, so that their failures leave no output file
    // behind.
    const HRESULT opened = file_.open(outputFile_, DualString(outputName));
    if (failed(opened)) {
        fileError_ = opened;
        return APE_ERROR_INVALID_OUTPUT_FILE;
    }
    state_ = State::Started;
    // Room for the descriptor, the header and the seek table, filled in at the end.
    const std::vector<uint8_t> front(ApeHeader::kBytes + 4 * static_cast<size_t>(reservedFrames_));
    // Goes around writeStored to keep these zeros out of the MD5; Finish hashes the real header
    // and table instead.
    if (!file_->writeAll(front.data(), front.size())) {
        return fail(APE_ERROR_IO_WRITE);
    }
    if (headerDataBytes_ > 0 &&
        !writeStored(static_cast<const uint8_t*>(headerData), headerDataBytes_)) {
        return fail(APE_ERROR_IO_WRITE);
    }
    return APE_SUCCESS;
}

unsigned char* ApeCompressor::LockBuffer(int64_t* bytesAvailable) {
    if (bytesAvailable != nullptr) {
        *bytesAvailable = 0;
    }
    if (state_ != State::Started || error_ != APE_SUCCESS) {
        return nullptr;
    }
    // Handles a full frame that UnlockBuffer left waiting because `process` was false. Flushing
    // may change fill_, so a pointer from an earlier lock must not be used again.
    if (filled_ == frameBytes_ && flushFrame() != APE_SUCCESS) {
        return nullptr;
    }
    if (bytesAvailable != nullptr) {
        *bytesAvailable = static_cast<int64_t>(frameBytes_ - filled_);
    }
    return fill_ + filled_;
}

int ApeCompressor::UnlockBuffer(int64_t bytesAdded, bool process) {
    if (state_ != State::Started) {
        return APE_ERROR_BAD_STATE;
    }
    if (error_ != APE_SUCCESS) {
        return error_;
    }
    // filled_ never exceeds frameBytes_, so the subtraction cannot wrap; comparing this way also
    // avoids an overflowing sum.
    if (bytesAdded < 0 || static_cast<uint64_t>(bytesAdded) > frameBytes_ - filled_) {
        return APE_ERROR_BAD_PARAMETER;
    }
    filled_ += static_cast<size_t>(bytesAdded);
    if (process && filled_ == frameBytes_) {
        return flushFrame();
    }
    return APE_SUCCESS;
}

int ApeCompressor::AddData(const void* data, int64_t bytes) {
    if (bytes < 0 || (bytes > 0 && data == nullptr)) {
        return APE_ERROR_BAD_PARAMETER;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    // Splits the input at frame boundaries. With frames of 100 bytes and 30 already buffered, 250
    // bytes go in as 70, 100 and 80, the last staying buffered. LockBuffer flushes a full frame
    // first, so room is above 0 and the loop advances.
    while (bytes > 0) {
        int64_t room = 0;
        unsigned char* target = LockBuffer(&room);
        if (target == nullptr) {
            return state_ != State::Started ? APE_ERROR_BAD_STATE : error_;
        }
        const int64_t n = std::min(room, bytes);
        std::memcpy(target, in, static_cast<size_t>(n));
        const int result = UnlockBuffer(n, true);
        if (result != APE_SUCCESS) {
            return result;
        }
        in += n;
        bytes -= n;
    }
    return APE_SUCCESS;
}

int ApeCompressor::flushFrame() {
    // The division drops a trailing partial block. That matters only for the last frame, flushed
    // by Finish, since the other callers flush full frames.
    const uint32_t blocks = static_cast<uint32_t>(filled_ / blockAlign_);
    filled_ = 0;
    if (blocks == 0) {
        return APE_SUCCESS;
    }
    if (workers_ == nullptr) {
        frame_.clear();
        try {
            encoder_->encode(pcm_.data(), blocks, frame_);
        } catch (const std::bad_alloc&) {
            return fail(APE_ERROR_INSUFFICIENT_MEMORY);
        }
        return storeFrame(frame_, blocks);
    }
    try {
        // Hands the filled buffer to the workers; it must not be written to again until buffer()
        // gives it out.
        workers_->submit(blocks);
        // Frames done are written at once; with every buffer taken, the
        // oldest is waited for.
        while (error_ == APE_SUCCESS && workers_->oldestDone()) {
            writeOldest();
        }
        fill_ = error_ == APE_SUCCESS ? workers_->buffer() : nullptr;
        // A null buffer means that all are in use. Taking the oldest result frees one, and an
        // error ends the loop with LockBuffer refusing further input.
        while (error_ == APE_SUCCESS && fill_ == nullptr) {
            writeOldest();
            fill_ = workers_->buffer();
        }
    } catch (const std::bad_alloc&) {
        return fail(APE_ERROR_INSUFFICIENT_MEMORY);
    } catch (const std::system_error&) {
        return fail(APE_ERROR_INSUFFICIENT_MEMORY);  // no thread could be started
    }
    return error_;
}

// Taking results from the oldest end keeps the frames in input order, whichever thread finishes
// first.
int ApeCompressor::writeOldest() {
    uint32_t blocks = 0;
    if (!workers_->takeOldest(frame_, &blocks)) {
        return fail(APE_ERROR_INSUFFICIENT_MEMORY);
    }
    return storeFrame(frame_, blocks);
}

int ApeCompressor::storeFrame(const std::vector<uint8_t>& frame, uint32_t blocks) {
    // Recorded before writeLogical advances the count, so it is where this frame begins. The
    // offset need not be a multiple of 4, as frames follow each other without padding.
    frameStarts_.push_back(logicalBytes_);
    totalBlocks_ += blocks;
    lastFrameBlocks_ = blocks;
    if (!writeLogical(frame.data(), frame.size())) {
        return fail(APE_ERROR_IO_WRITE);
    }
    return APE_SUCCESS;
}

bool ApeCompressor::writeLogical(const uint8_t* data, size_t count) {
    // The stream is kept in 32-bit words whose bytes are reversed on disk.
    logicalBytes_ += count;
    size_t i = 0;
    // Completes a word begun by the previous call. A 10-byte frame writes 8 bytes and carries 2; a
    // following 7-byte frame uses 2 to fill that word, writes 4 more and carries 1. That makes 17
    // logical bytes, with 16 stored.
    while (carried_ > 0 && i < count) {
        carry_[carried_++] = data[i++];
        if (carried_ == 4) {
            const uint8_t word[4] = {carry_[3], carry_[2], carry_[1], carry_[0]};
            carried_ = 0;
            if (!writeStored(word, 4)) {
                return false;
            }
            storedBytes_ += 4;
        }
    }
    while (count - i >= 4) {
        // Limits each round to the staging buffer, 65536 bytes or 16384 words; bytes 1 2 3 4 are
        // stored as 4 3 2 1.
        const size_t words = std::min<size_t>((count - i) / 4, kStagingBytes / 4);
        for (size_t w = 0; w < words; ++w, i += 4) {
            uint8_t* out = stored_.data() + 4 * w;
            out[0] = data[i + 3];
            out[1] = data[i + 2];
            out[2] = data[i + 1];
            out[3] = data[i];
        }
        if (!writeStored(stored_.data(), 4 * words)) {
            return false;
        }
        storedBytes_ += 4 * words;
    }
    // At most 3 bytes are left. If there are some, the first loop ended with an empty carry, so
    // carry_ cannot overflow.
    for (; i < count; ++i) {
        carry_[carried_++] = data[i];
    }
    return true;
}

bool ApeCompressor::writeStored(const uint8_t* data, size_t count) {
    if (count == 0) {
        return true;
    }
    // The hash depends on the order of calls: stored header, frames and terminating data pass
    // through here in file order, before Finish adds the APE header and seek table.
    ffmpeg().av_md5_update(md5_, data, count);
    return file_->writeAll(data, count);
}

bool ApeCompressor::moveData(uint64_t from, uint64_t to, uint64_t count) {
    constexpr uint64_t kChunk = 1u << 20;
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kChunk)));
    // Copy in the direction that never overwrites bytes still to be moved.
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(kChunk, count - done);
        // Moving towards the end starts with the last chunk. For 2.5 MiB the offsets are 1.5, 0.5
        // and 0 MiB, the final chunk being 0.5 MiB. Each chunk is read in full before it is
        // written, so overlap within a chunk does no harm.
        const uint64_t offset = to > from ? count - done - n : done;
        if (file_->readAt(from + offset, chunk.data(), static_cast<uint32_t>(n)) != n ||
            file_->seek(static_cast<int64_t>(to + offset), FILE_BEGIN) != to + offset ||
            !file_->writeAll(chunk.data(), static_cast<size_t>(n))) {
            return false;
        }
        done += n;
    }
    return true;
}

int ApeCompressor::Finish(const void* terminatingData, int64_t terminatingBytes,
                          int64_t wavTerminatingBytes) {
    if (state_ != State::Started) {
        return APE_ERROR_BAD_STATE;
    }
    // Set before the arguments are checked: even a call with bad ones uses up the compressor, and
    // goes on to close the file below.
    state_ = State::Finished;
    if (terminatingBytes < 0 || terminatingBytes > UINT32_MAX ||
        (terminatingBytes > 0 && terminatingData == nullptr) || wavTerminatingBytes < 0 ||
        wavTerminatingBytes > terminatingBytes) {
        fail(APE_ERROR_BAD_PARAMETER);
    }
    if (error_ == APE_SUCCESS) {
        flushFrame();
    }
    // Frames still with the workers must be stored before the tail word, which closes the stream.
    while (error_ == APE_SUCCESS && workers_ != nullptr && workers_->queued() > 0) {
        writeOldest();
    }
    if (error_ == APE_SUCCESS && !frameStarts_.empty()) {
        // The last word goes out whole, and the stream always ends with a
        // word of padding past its last full word.
        uint8_t tail[4] = {};
        // With 1 byte carried, the word is three zeros and then that byte, so 17 logical bytes end
        // as 20 stored. With none carried, a whole word of zeros is written. A file without frames
        // gets no such word.
        const int used = carried_;
        std::memcpy(tail, carry_, static_cast<size_t>(used));
        const uint8_t word[4] = {tail[3], tail[2], tail[1], tail[0]};
        carried_ = 0;
        if (!writeStored(word, 4)) {
            fail(APE_ERROR_IO_WRITE);
        }
        storedBytes_ += 4;
    }

    const auto frames = static_cast<uint32_t>(frameStarts_.size());
    const uint64_t reservedStart = ApeHeader::kBytes + 4ull * reservedFrames_;
    const uint64_t dataStart = ApeHeader::kBytes + 4ull * frames;
    // The table must end exactly where the data begins. With 3 entries reserved and 2 frames, the
    // data moves 4 bytes towards the start; with none reserved and 5 frames, it moves 20 bytes
    // towards the end. The MD5 is unaffected, as moveData writes past it.
    if (error_ == APE_SUCCESS && frames != reservedFrames_ &&
        !moveData(reservedStart, dataStart, headerDataBytes_ + storedBytes_)) {
        fail(APE_ERROR_IO_WRITE);
    }
    const uint64_t end = dataStart + headerDataBytes_ + storedBytes_;
    // The seek is needed because moveData can leave the file position in the middle of the data.
    if (error_ == APE_SUCCESS && terminatingBytes > 0 &&
        (file_->seek(static_cast<int64_t>(end), FILE_BEGIN) != end ||
         !writeStored(static_cast<const uint8_t*>(terminatingData),
                      static_cast<size_t>(terminatingBytes)))) {
        fail(APE_ERROR_IO_WRITE);
    }
    // After a move towards the start, the old end of the data may reach past the new one, so the
    // file is cut there.
    if (error_ == APE_SUCCESS && frames < reservedFrames_ &&
        ftruncate(file_->fd(), static_cast<off_t>(end + terminatingBytes)) != 0) {
        fail(APE_ERROR_IO_WRITE);
    }

    if (error_ == APE_SUCCESS) {
        ApeHeader header;
        header.version = kApeFileVersion;
        header.seekTableBytes = 4 * frames;
        header.headerDataBytes = headerDataBytes_;
        header.frameDataBytes = storedBytes_;
        // Counts the WAV tail alone; other terminating bytes are in the file and the MD5 but not
        // in this field.
        header.terminatingDataBytes = static_cast<uint32_t>(wavTerminatingBytes);
        header.compressionLevel = static_cast<uint16_t>(level_);
        header.formatFlags = formatFlags_;
        header.blocksPerFrame = blocksPerFrame_;
        header.finalFrameBlocks = lastFrameBlocks_;
        header.totalFrames = frames;
        header.bitsPerSample = bits_;
        header.channels = channels_;
        header.sampleRate = sampleRate_;

        // Seek entries are absolute offsets, kept to their low 32 bits.
        std::vector<uint8_t> table(4 * static_cast<size_t>(frames));
        for (uint32_t i = 0; i < frames; ++i) {
            // frameStarts_ counts from the first frame, so the stored WAV header and the final
            // data position are added here, after any move is settled.
            putLe32(table.data() + 4 * i,
                    static_cast<uint32_t>(dataStart + headerDataBytes_ + frameStarts_[i]));
        }
        uint8_t front[ApeHeader::kBytes];
        // The order matters: the header part is serialized and hashed first, then the table. The
        // digest belongs to the descriptor, which is therefore not hashed and can be serialized
        // only after av_md5_final.
        header.serializeHeader(front + kApeDescriptorBytes);
        ffmpeg().av_md5_update(md5_, front + kApeDescriptorBytes, kApeHeaderBytes);
        ffmpeg().av_md5_update(md5_, table.data(), table.size());
        ffmpeg().av_md5_final(md5_, header.md5);
        header.serialize(front);
        if (file_->seek(0, FILE_BEGIN) != 0 || !file_->writeAll(front, sizeof front) ||
            !file_->writeAll(table.data(), table.size())) {
            fail(APE_ERROR_IO_WRITE);
        }
    }
    // Reached on success and on error alike, so the file is closed and the large buffers are
    // released in either case. The MD5 context stays until the destructor.
    file_.reset();
    encoder_.reset();
    workers_.reset();
    fill_ = nullptr;
    pcm_ = std::vector<uint8_t>();
    frame_ = std::vector<uint8_t>();
    return error_;
}
