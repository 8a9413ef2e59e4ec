/*
 * Encodes PCM through libFLAC and fills in the seek table once the audio is complete. open
 * reserves the table with placeholders, transform widens samples to 32 bits for the encoder, and
 * close finishes the stream and writes the points. Encoded bytes reach file_ through
 * writeCallback, which also notes where each frame lies in frames_ and keeps the leading metadata
 * in header_. writeSeekTable works from those two records, so it has to run before close clears
 * them.
 */
#include "formats/flac/flac_output_stage.h"

#include <FLAC/metadata.h>

#include <algorithm>

namespace {

constexpr uint32_t kMaxLevel = 8;
constexpr uint32_t kMaxChannels = 8;
// Seek points reserved; spread every 10 s, or wider when the stream is longer.
constexpr uint32_t kSeekPoints = 128;
constexpr uint32_t kSeekSpacingSeconds = 10;
constexpr uint32_t kSeekPointBytes = 18;
// Room for the tags written after the audio, as the reference encoder leaves.
constexpr uint32_t kPaddingBytes = 8192;

std::unique_ptr<Stage> makeFlacOutputStage(const ConvertParams& request,
                                           const StageSettings& settings) {
    return std::make_unique<FlacOutputStage>(FlacOptions::fromRequest(request),
                                             settings.outputFile);
}

void putBe(uint8_t* p, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// Little-endian samples of Width bytes as signed values; 8-bit WAVE PCM is
// unsigned.
template <uint32_t Width>
void unpack(const uint8_t* p, uint32_t count, FLAC__int32* out) {
    constexpr uint32_t kSignBit = 1u << (8 * Width - 1);
    for (uint32_t i = 0; i < count; ++i, p += Width) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < Width; ++b) {
            v |= uint32_t{p[b]} << (8 * b);
        }
        if constexpr (Width == 1) {
            v ^= 0x80;
        }
        // Extends the sign from Width bytes to 32 bits. For 16 bits, 0xFFFE ^ 0x8000 is 0x7FFE,
        // and subtracting 0x8000 wraps to 0xFFFFFFFE, which is -2; 5 becomes 0x8005 and returns to
        // 5.
        out[i] = static_cast<FLAC__int32>((v ^ kSignBit) - kSignBit);
    }
}

}  // namespace

const OutputEntry kFlacOutputEntry = {
    .type = SX_OUTPUT_FLAC,
    .makeStage = makeFlacOutputStage,
    .blocks = WriterBlocks::AnyFromOwnSizeSources,
};

FlacOutputStage::FlacOutputStage(const FlacOptions& options, FileWrapper* outputFile)
    : options_(options), outputFile_(outputFile) {}

FlacOutputStage::~FlacOutputStage() {
    close();
}

HRESULT FlacOutputStage::open(const WAVEFORMATEX* inputFormat, const void*, uint32_t, DualString,
                              DualString outName, uint32_t, Stage* nextStage, int32_t) {
    position.store(0);
    outputName = outName;
    next = nextStage;
    if (inputFormat == nullptr || inputFormat->wFormatTag != WAVE_FORMAT_PCM ||
        options_.level > kMaxLevel || inputFormat->nChannels == 0 ||
        inputFormat->nChannels > kMaxChannels || inputFormat->wBitsPerSample % 8 != 0 ||
        inputFormat->wBitsPerSample < 8 || inputFormat->wBitsPerSample > 32 ||
        !FLAC__format_sample_rate_is_valid(inputFormat->nSamplesPerSec)) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    channels_ = inputFormat->nChannels;
    rate_ = inputFormat->nSamplesPerSec;
    bits_ = inputFormat->wBitsPerSample;
    encoder_.reset(FLAC__stream_encoder_new());
    if (encoder_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    FLAC__StreamEncoder* e = encoder_.get();
    FLAC__stream_encoder_set_channels(e, channels_);
    FLAC__stream_encoder_set_bits_per_sample(e, bits_);
    FLAC__stream_encoder_set_sample_rate(e, rate_);
    FLAC__stream_encoder_set_compression_level(e, options_.level);

    // The 128 placeholders reserve 128 * 18 = 2304 bytes ahead of the audio, because the real
    // points are not known until the frames are written.
    FLAC__StreamMetadata* seekTable = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    if (seekTable == nullptr || padding == nullptr ||
        !FLAC__metadata_object_seektable_template_append_placeholders(seekTable, kSeekPoints)) {
        FLAC__metadata_object_delete(seekTable);
        FLAC__metadata_object_delete(padding);
        return E_OUTOFMEMORY;
    }
    padding->length = kPaddingBytes;
    // libFLAC keeps pointers to these blocks without owning them, so they stay in metadata_ until
    // close has deleted the encoder.
    metadata_ = {seekTable, padding};
    FLAC__stream_encoder_set_metadata(e, metadata_.data(), static_cast<uint32_t>(metadata_.size()));

    // Opened before init, which already writes the stream marker and the metadata through
    // writeCallback.
    const HRESULT opened = file_.open(outputFile_, outputName);
    if (failed(opened)) {
        close();
        return opened;
    }
    if (FLAC__stream_encoder_init_stream(e, writeCallback, seekCallback, tellCallback, nullptr,
                                         this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        close();
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    return failed(writeError_) ? writeError_ : S_OK;
}

HRESULT FlacOutputStage::transform(PcmBuffer& input, PcmBuffer&) {
    if (encoder_ == nullptr) {
        return E_UNEXPECTED;
    }
    const uint32_t width = bits_ / 8;
    // Part of a frame at the end stays in input: 10 bytes of 16-bit stereo make 2 frames, so 8
    // bytes are consumed and 2 are left.
    const uint32_t frames = input.size() / (width * channels_);
    if (frames == 0) {
        return S_OK;
    }
    const uint32_t count = frames * channels_;
    samples_.resize(count);
    switch (width) {
        case 1:
            unpack<1>(input.data(), count, samples_.data());
            break;
        case 2:
            unpack<2>(input.data(), count, samples_.data());
            break;
        case 3:
            unpack<3>(input.data(), count, samples_.data());
            break;
        default:
            unpack<4>(input.data(), count, samples_.data());
            break;
    }
    input.consume(count * width);
    if (!FLAC__stream_encoder_process_interleaved(encoder_.get(), samples_.data(), frames)) {
        return failed(writeError_) ? writeError_ : NS_E_FILE_WRITE;
    }
    samplesIn_ += frames;
    return S_OK;
}

// The order matters: finish flushes the last frames and rewrites STREAMINFO, writeSeekTable then
// needs file_, header_ and frames_, and the metadata blocks go after the encoder that points to
// them. A second call finds encoder_ null and returns S_OK.
HRESULT FlacOutputStage::close() {
    HRESULT status = S_OK;
    if (encoder_ != nullptr) {
        // Read before finish, which resets the state. An encoder that never started or has already
        // failed is released without reporting a new error.
        const bool initialised =
            FLAC__stream_encoder_get_state(encoder_.get()) == FLAC__STREAM_ENCODER_OK;
        if (!FLAC__stream_encoder_finish(encoder_.get()) && initialised) {
            status = failed(writeError_) ? writeError_ : NS_E_FILE_WRITE;
        }
        if (initialised && succeeded(status)) {
            status = writeSeekTable();
        }
        encoder_.reset();
    }
    for (FLAC__StreamMetadata* block : metadata_) {
        FLAC__metadata_object_delete(block);
    }
    metadata_.clear();
    file_.reset();
    header_.clear();
    frames_.clear();
    return status;
}

HRESULT FlacOutputStage::writeSeekTable() {
    // The SEEKTABLE block among those before the first frame.
    uint64_t at = 4;
    uint64_t table = 0;
    while (at + 4 <= header_.size()) {
        const uint8_t* header = header_.data() + at;
        // A block header is a type byte, its top bit marking the last block, and a 24-bit
        // big-endian length. STREAMINFO at 4 holds 34 bytes, so the next block is at 42.
        const uint32_t length =
            (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) | header[3];
        if ((header[0] & 0x7F) == FLAC__METADATA_TYPE_SEEKTABLE) {
            table = at + 4;
            break;
        }
        at += 4 + length;
    }
    if (table == 0 || frames_.empty()) {
        return S_OK;
    }
    const uint64_t total = samplesIn_;
    // At 44100 Hz the spacing is 441000 samples, and 128 points cover 1280 s. An hour has
    // 158760000 samples, so the spacing widens to 1240313; rounding up keeps the targets within
    // the 128 reserved points.
    const uint64_t spacing = std::max<uint64_t>(uint64_t{rate_} * kSeekSpacingSeconds,
                                                (total + kSeekPoints - 1) / kSeekPoints);
    std::vector<uint8_t> points(kSeekPoints * kSeekPointBytes);
    uint32_t used = 0;
    size_t frame = 0;
    uint64_t last = UINT64_MAX;
    for (uint64_t target = 0; target < total && used < kSeekPoints; target += spacing) {
        // Moves to the last frame that starts at or before target. With 4096-sample frames, target
        // 441000 selects the one at 438272, as the next starts at 442368. Targets rise, so frame
        // never has to go back.
        while (frame + 1 < frames_.size() && frames_[frame + 1].sample <= target) {
            ++frame;
        }
        const Frame& f = frames_[frame];
        // At low rates two targets can fall in one frame, but FLAC seek points must be unique. The
        // initial UINT64_MAX matches no frame, so the first one is kept.
        if (f.sample == last) {
            continue;
        }
        last = f.sample;
        uint8_t* point = points.data() + used * kSeekPointBytes;
        putBe(point, f.sample, 8);
        putBe(point + 8, f.offset, 8);
        putBe(point + 16, f.samples, 2);
        ++used;
    }
    // Placeholders must follow the real points. Writing all 128 entries keeps the block at the
    // length its header states.
    for (uint32_t i = used; i < kSeekPoints; ++i) {
        uint8_t* point = points.data() + i * kSeekPointBytes;
        putBe(point, FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER, 8);
        putBe(point + 8, 0, 8);
        putBe(point + 16, 0, 2);
    }
    if (file_->seek(static_cast<int64_t>(table), FILE_BEGIN) != table ||
        !file_->writeAll(points.data(), points.size())) {
        return failed(file_->error()) ? file_->error() : NS_E_FILE_WRITE;
    }
    return S_OK;
}

FLAC__StreamEncoderWriteStatus FlacOutputStage::writeCallback(const FLAC__StreamEncoder*,
                                                              const FLAC__byte buffer[],
                                                              size_t bytes, uint32_t samples,
                                                              uint32_t, void* self) {
    auto* s = static_cast<FlacOutputStage*>(self);
    const uint64_t at = s->file_->tell();
    // Frames are written once, in order, each in one call; the metadata is
    // rewritten at the end.
    if (samples != 0 && at == s->written_) {
        // samples is the length of the frame, not its start, which follows from the frame before:
        // one at 8192 with 4096 samples puts this one at 12288.
        const uint64_t first =
            s->frames_.empty() ? 0 : s->frames_.back().sample + s->frames_.back().samples;
        // Seek offsets count from the first frame. header_ is complete by now, since libFLAC
        // writes all the metadata during init.
        s->frames_.push_back({first, at - s->header_.size(), samples});
    } else if (s->frames_.empty() && at == s->written_) {
        // Kept so that writeSeekTable can find its block without reading the file back.
        s->header_.insert(s->header_.end(), buffer, buffer + bytes);
    }
    if (!s->file_->writeAll(buffer, bytes)) {
        // libFLAC passes on just a failure, so the code is stored for open, transform and close to
        // return.
        s->writeError_ = failed(s->file_->error()) ? s->file_->error() : NS_E_FILE_WRITE;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // A metadata rewrite ends well before the end of the file and must not lower written_, which
    // tells appended data from rewritten data.
    s->written_ = std::max(s->written_, at + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus FlacOutputStage::seekCallback(const FLAC__StreamEncoder*,
                                                            FLAC__uint64 offset, void* self) {
    auto* s = static_cast<FlacOutputStage*>(self);
    return s->file_->seek(static_cast<int64_t>(offset), FILE_BEGIN) == offset
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
               : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus FlacOutputStage::tellCallback(const FLAC__StreamEncoder*,
                                                            FLAC__uint64* offset, void* self) {
    *offset = static_cast<FlacOutputStage*>(self)->file_->tell();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}
