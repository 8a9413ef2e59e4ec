#include "formats/mp3/mp3_pieces.h"

#include <algorithm>
#include <numeric>

#include "formats/mp3/mpeg_decoder.h"
#include "formats/mp3/mpeg_frame_sync.h"
#include "formats/mp3/mpeg_header.h"

namespace {

constexpr uint32_t kScanChunk = 1u << 20;
// libmpg123's decoder delay, which its gapless cut adds to the tag's values.
constexpr uint64_t kDecoderDelay = 529;

// Bytes of side information after the header (and its checksum).
uint32_t sideInfoBytes(const uint8_t* h) {
    const bool mono = mpeg::channelMode(h) == 3;
    const bool mpeg1 = mpeg::version(h) == 3;
    return mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

}  // namespace

class Mp3Pieces::Decoder : public PieceDecoder {
  public:
    Decoder(const Mp3Pieces& plan, const DualString& name)
        : plan_(plan),
          file_(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING) {}

    bool decode(size_t index, std::vector<uint8_t>& out, const std::atomic<bool>& stop) override {
        if (!file_.valid()) {
            return false;
        }
        const size_t first = index * kPieceFrames;
        const size_t last = std::min(first + kPieceFrames, plan_.frames());
        const size_t lead = plan_.leadStart(index);
        const bool final = last == plan_.frames();
        // The last piece takes the bytes after the last frame too, as one
        // decoder reading the file does.
        const uint64_t from = plan_.offsets_[lead];
        const uint64_t to = final ? plan_.fileEnd_ : plan_.offsets_[last];
        std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
        if (file_.readAt(from, bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) {
            return false;
        }
        MpegDecoder decoder(false);
        if (failed(decoder.status())) {
            return false;
        }
        decoder.setOutputFormat(plan_.rate_, plan_.channels_);
        const uint64_t dropped = static_cast<uint64_t>(first - lead) * plan_.frameBytes_;
        const size_t audioFrames = last - std::max(first, index == 0 ? plan_.firstAudio_ : 0);
        const uint64_t expected = static_cast<uint64_t>(audioFrames) * plan_.frameBytes_;
        out.clear();
        out.reserve(static_cast<size_t>(dropped + expected));
        const uint8_t* input = bytes.data();
        uint32_t inputSize = static_cast<uint32_t>(bytes.size());
        uint8_t room[MpegDecoder::kMinOutputCapacity];
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) {
                return false;
            }
            uint32_t produced = 0;
            const MpegDecoder::Result result =
                decoder.Decode(input, inputSize, room, sizeof room, &produced);
            input = nullptr;
            inputSize = 0;
            if (result == MpegDecoder::Ok) {
                out.insert(out.end(), room, room + produced);
                continue;
            }
            if (result == MpegDecoder::NeedMore && !ended_) {
                decoder.endOfInput();
                ended_ = true;
                continue;
            }
            break;
        }
        ended_ = false;
        // Every frame gives its whole length, or the piece is not the PCM
        // of one decoder.
        if (out.size() != dropped + expected) {
            return false;
        }
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(dropped));
        return true;
    }

  private:
    const Mp3Pieces& plan_;
    FileWrapper file_;
    bool ended_ = false;
};

std::optional<Mp3Pieces> Mp3Pieces::plan(FileWrapper& file, const Mp3StreamInfo& info,
                                         uint32_t outputRate, uint16_t outputChannels) {
    const uint8_t version = info.frameHeader.version;
    const uint8_t layer = info.frameHeader.layer;
    const uint32_t rate =
        mpeg::sampleRate(version, static_cast<uint8_t>(info.frameHeader.sampleRateIndex));
    if (rate == 0 || rate != outputRate || (outputChannels != 1 && outputChannels != 2)) {
        return std::nullopt;  // resampled PCM is not cut into whole frames
    }
    if (layer == 1 && version != 3 && info.frameHeader.channelMode == 3) {
        // Mono Layer III of MPEG 2 and 2.5: whatever the lead-in, single
        // samples here and there come out one step apart from one decoder's.
        return std::nullopt;
    }
    Mp3Pieces plan;
    plan.rate_ = rate;
    plan.channels_ = outputChannels;
    plan.layer_ = layer;
    const uint32_t spf = mpeg::samplesPerFrame(version, layer);
    plan.frameBytes_ = spf * outputChannels * 2;
    plan.reservoir_ = version == 3 ? 511 : 255;
    plan.period_ = 16 / std::gcd<size_t>(16, spf / 32);
    plan.fileEnd_ = file.size();

    MpegFrameSync sync;
    std::vector<uint8_t> chunk(kScanChunk);
    uint64_t appended = info.firstFrameOffset;
    uint64_t skippedAtFirst = 0;
    uint8_t first[4] = {};
    uint64_t lastEnd = 0;
    bool ended = false;
    for (;;) {
        const uint8_t* frame = nullptr;
        uint32_t size = 0;
        if (sync.next(&frame, &size)) {
            if (plan.offsets_.empty()) {
                std::copy(frame, frame + 4, first);
                skippedAtFirst = sync.skipped();
            } else if (sync.skipped() != skippedAtFirst || !mpeg::sameStream(frame, first)) {
                return std::nullopt;  // damage or another stream between frames
            }
            const uint64_t end = appended - sync.queued();
            plan.offsets_.push_back(end - size);
            lastEnd = end;
            const uint32_t overhead = 4 + ((frame[1] & 1) == 0 ? 2 : 0) + sideInfoBytes(frame);
            plan.mainData_.push_back(size > overhead ? size - overhead : 0);
            continue;
        }
        if (ended) {
            break;
        }
        const uint32_t got = file.readAt(appended, chunk.data(), kScanChunk);
        if (got == 0) {
            if (failed(file.error())) {
                return std::nullopt;
            }
            sync.setEnd();
            ended = true;
            continue;
        }
        if (!sync.append(chunk.data(), got)) {
            return std::nullopt;
        }
        appended += got;
    }
    if (plan.offsets_.empty()) {
        return std::nullopt;
    }
    plan.offsets_.push_back(lastEnd);
    if (plan.count() < 2) {
        return std::nullopt;
    }
    const Mp3StreamInfo::EncoderTag& tag = info.encoderTag;
    plan.firstAudio_ = tag.present != 0 ? 1 : 0;
    if (tag.present != 0 && tag.gapless != 0 && tag.frameCount > 0) {
        if (tag.frameCount != plan.frames() - plan.firstAudio_) {
            return std::nullopt;  // the tag does not describe these frames
        }
        const uint64_t sampleBytes = uint64_t{outputChannels} * 2;
        const uint64_t begin = tag.delay + kDecoderDelay;
        const uint64_t end = uint64_t{tag.frameCount} * spf + kDecoderDelay - tag.padding;
        plan.trimBegin_ = begin * sampleBytes;
        plan.kept_ = end > begin ? (end - begin) * sampleBytes : 0;
    }
    return plan;
}

size_t Mp3Pieces::leadStart(size_t piece) const {
    const size_t first = piece * kPieceFrames;
    if (piece == 0) {
        return 0;
    }
    // The frame before the piece is decoded whole: its reservoir lies in the
    // frames before it. Layers I and II keep no reservoir.
    size_t start = first - 1;
    if (layer_ == 1) {
        uint32_t bytes = 0;
        while (start > firstAudio_ && bytes < reservoir_) {
            --start;
            bytes += mainData_[start];
        }
    }
    // One frame more, whose overlap and filter history the next one takes.
    start = start > firstAudio_ ? start - 1 : firstAudio_;
    // The synthesis filter's ring at the phase it has there on one decoder.
    start -= (start - firstAudio_) % period_;
    return start;
}

uint64_t Mp3Pieces::bytesThrough(size_t piece) const {
    const size_t last = std::min((piece + 1) * kPieceFrames, frames());
    return offsets_[last] - offsets_[0];
}

std::unique_ptr<PieceDecoder> Mp3Pieces::makeDecoder(const DualString& name) const {
    return std::make_unique<Decoder>(*this, name);
}
