#include "formats/ogg/ogg_input_stage.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "formats/ogg/ogg_page.h"
#include "formats/ogg/ogg_stream_info.h"
#include "util/file_reader.h"
#include "util/vorbis_channel_order.h"
#include "util/wave_header.h"

namespace {

constexpr uint16_t kOggFormatTag = 0x674F;
// Reads in a row that give an error and no audio before the stream is taken
// to have ended: a damaged file must not keep the loop turning forever.
constexpr uint32_t kMaxFailedReads = 64;
constexpr uint32_t kMaxReadSize = 1u << 20;

// vorbisfile reads through a FileReader; the stage owns and closes the file.
size_t readCallback(void* buffer, size_t size, size_t count, void* source) {
    if (size == 0 || count == 0) {
        return 0;
    }
    const size_t bytes = std::min<size_t>(size * count, size_t{1} << 30);
    auto* reader = static_cast<FileReader*>(source);
    return reader->read(buffer, static_cast<uint32_t>(bytes)) / size;
}

int seekCallback(void* source, ogg_int64_t offset, int whence) {
    return static_cast<FileReader*>(source)->seek(offset, whence) < 0 ? -1 : 0;
}

long tellCallback(void* source) {
    return static_cast<long>(static_cast<FileReader*>(source)->tell());
}

constexpr ov_callbacks kCallbacks = {readCallback, seekCallback, nullptr, tellCallback};

std::unique_ptr<Stage> makeOggInputStage(const ConvertParams&) {
    return std::make_unique<OggInputStage>();
}

// The first packet of a Vorbis stream follows the first page's header.
bool isOggVorbis(const uint8_t* p, size_t size, bool afterId3) {
    return !afterId3 && size >= 35 && std::memcmp(p, "OggS", 4) == 0 && p[26] == 1 && p[28] == 1 &&
           std::memcmp(p + 29, "vorbis", 6) == 0;
}

// Whether a whole page that ends a stream follows the file's first page: a
// stream that ended there was complete, however little audio it held.
bool hasEndOfStreamPage(FileWrapper& file) {
    uint64_t at = 0;
    uint8_t head[10] = {};
    if (file.readAt(0, head, sizeof head) == sizeof head && std::memcmp(head, "ID3", 3) == 0) {
        at = ((uint64_t{head[6]} * 128 + head[7]) * 128 + head[8]) * 128 + head[9] + 10;
    }
    bool ended = false;
    forEachOggPage(file, at, [&](const ogg_page& page) {
        ended = ogg_page_eos(&page) != 0;
        return !ended;
    });
    return ended;
}

// What vorbisfile reads of a file whose first stream is not Vorbis (a video
// with a Vorbis audio stream): the first Vorbis stream's properties.
struct VorbisfileProbe {
    uint32_t rate = 0;
    uint16_t channels = 0;
    uint64_t durationMs = 0;
    uint32_t bitrateKbps = 0;
};

std::optional<VorbisfileProbe> probeWithVorbisfile(const DualString& inputName) {
    FileWrapper file(inputName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file.valid()) {
        return std::nullopt;
    }
    FileReader reader(file, 0);
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&reader, &vorbis, nullptr, 0, kCallbacks) < 0) {
        return std::nullopt;
    }
    std::optional<VorbisfileProbe> probe;
    const vorbis_info* info = ov_info(&vorbis, -1);
    if (info != nullptr && info->channels > 0 && info->channels <= 255 && info->rate > 0) {
        probe.emplace();
        probe->rate = static_cast<uint32_t>(info->rate);
        probe->channels = static_cast<uint16_t>(info->channels);
        const double seconds = ov_time_total(&vorbis, -1);
        probe->durationMs = seconds > 0 ? static_cast<uint64_t>(seconds * 1000) : 0;
        const long bitrate = ov_bitrate(&vorbis, -1);
        probe->bitrateKbps = bitrate > 0 ? static_cast<uint32_t>(bitrate / 1000) : 0;
    }
    ov_clear(&vorbis);
    return probe;
}

// Seconds of audio in one piece decoded on a thread of its own.
constexpr int64_t kPieceSeconds = 4;

// Whether the file is one Vorbis stream on pages that follow one another
// from its start to its end, each numbered after the one before: then a
// decoder that seeks to a sample gives what one reading from the start gives
// there. Chained, multiplexed, cut or patched files decode on one thread.
bool pagesInOneRun(FileWrapper& file) {
    uint8_t head[10] = {};
    if (file.readAt(0, head, sizeof head) == sizeof head && std::memcmp(head, "ID3", 3) == 0) {
        return false;
    }
    int serial = 0;
    uint32_t firstSequence = 0;
    uint64_t pages = 0;
    bool ended = false;
    const bool whole = forEachOggPage(file, 0, [&](const ogg_page& page) {
        const auto sequence = static_cast<uint32_t>(ogg_page_pageno(&page));
        if (pages == 0) {
            serial = ogg_page_serialno(&page);
            firstSequence = sequence;
        } else if (ogg_page_serialno(&page) != serial || sequence != firstSequence + pages) {
            return false;
        }
        ended = ogg_page_eos(&page) != 0;
        ++pages;
        return true;
    });
    return whole && pages > 0 && ended;
}

// Decodes pieces of pieceSamples samples with a vorbisfile of its own:
// seeking primes the decoder with the packet before the piece, as reading
// on from the start would have.
class OggPieceDecoder : public PieceDecoder {
  public:
    OggPieceDecoder(const DualString& name, int64_t pieceSamples, int64_t totalSamples,
                    uint32_t frameBytes)
        : file_(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
          reader_(file_, 0),
          pieceSamples_(pieceSamples),
          totalSamples_(totalSamples),
          frameBytes_(frameBytes) {
        open_ = file_.valid() && ov_open_callbacks(&reader_, &vorbis_, nullptr, 0, kCallbacks) == 0;
    }
    ~OggPieceDecoder() override {
        if (open_) {
            ov_clear(&vorbis_);
        }
    }
    OggPieceDecoder(const OggPieceDecoder&) = delete;
    OggPieceDecoder& operator=(const OggPieceDecoder&) = delete;

    bool decode(size_t index, std::vector<uint8_t>& out, const std::atomic<bool>& stop) override {
        if (!open_) {
            return false;
        }
        const int64_t start = static_cast<int64_t>(index) * pieceSamples_;
        const bool last = start + pieceSamples_ >= totalSamples_;
        if ((start > 0 || ov_pcm_tell(&vorbis_) != 0) && ov_pcm_seek(&vorbis_, start) != 0) {
            return false;
        }
        // The last piece reads to the end, however many samples that is.
        const size_t wanted = static_cast<size_t>(pieceSamples_) * frameBytes_;
        constexpr size_t kRead = 16384;
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) {
                return false;
            }
            const size_t ask = last ? kRead : std::min(kRead, wanted - out.size());
            if (ask == 0) {
                return true;
            }
            const size_t at = out.size();
            out.resize(at + ask);
            int section = 0;
            const long got = ov_read(&vorbis_, reinterpret_cast<char*>(out.data() + at),
                                     static_cast<int>(ask), 0, 2, 1, &section);
            out.resize(at + static_cast<size_t>(std::max(got, 0L)));
            if (got < 0) {
                return false;  // a hole or damage: one decoder goes on from here
            }
            if (got == 0) {
                return last;
            }
        }
    }

  private:
    FileWrapper file_;
    FileReader reader_;
    OggVorbis_File vorbis_{};
    bool open_ = false;
    const int64_t pieceSamples_;
    const int64_t totalSamples_;
    const uint32_t frameBytes_;
};

}  // namespace

OggInputStage::OggInputStage() = default;

OggInputStage::~OggInputStage() {
    OggInputStage::close();
}

HRESULT OggInputStage::open(const WAVEFORMATEX*, const void* outputFormat, uint32_t bufferSize,
                            DualString name, DualString, uint32_t nextSize, Stage* nextStage,
                            int32_t) {
    position.store(0);
    inputName = name;
    const HRESULT opened = openInput();
    if (failed(opened)) {
        return opened;
    }

    const vorbis_info* first = ov_info(vorbisFile_.get(), 0);
    const auto* request = static_cast<const WAVEFORMATEX*>(outputFormat);
    const uint16_t channels = request != nullptr && request->nChannels != 0
                                  ? request->nChannels
                                  : static_cast<uint16_t>(first->channels);
    const uint32_t rate = request != nullptr && request->nSamplesPerSec != 0
                              ? request->nSamplesPerSec
                              : static_cast<uint32_t>(first->rate);
    outputFormat_ = makePcmFormat(rate, 16, channels);

    uint32_t fewestChannels = channels;
    uint32_t mostChannels = channels;
    for (long link = 0; link < ov_streams(vorbisFile_.get()); ++link) {
        const auto linkChannels = static_cast<uint32_t>(ov_info(vorbisFile_.get(), link)->channels);
        fewestChannels = std::min(fewestChannels, linkChannels);
        mostChannels = std::max(mostChannels, linkChannels);
        directRead_ = directRead_ && linkChannels == channels;
    }
    // A read always has room for at least one frame (vorbisfile refuses
    // less) and stays within what vorbisfile's int length can say.
    const uint32_t frameBytes = 2u * channels;
    const uint32_t readSize = std::min(bufferSize, kMaxReadSize);
    blockSize = std::max(readSize - readSize % frameBytes, frameBytes);
    if (!directRead_) {
        // Sized so that no link yields more frames than fit one block of the
        // declared format, and every link yields at least one.
        const uint32_t frames = blockSize / frameBytes;
        scratch_.resize(std::max(frames * fewestChannels, mostChannels));
    }

    nextBlockSize = nextSize;
    next = nextStage;
    firstBlock = true;
    startPieces();
    // A read error the stage kept fails the loop.
    const HRESULT status = runSourceLoop();
    runner_.reset();  // no worker outlives the conversion
    if (failed(status)) {
        return status;
    }
    if (!deliveredAudio_ && !isCancelled() && !hasEndOfStreamPage(*oggFile_)) {
        // Headers and no audio (a file cut short before its first audio
        // page); a stream that ended without samples is an empty recording.
        return fail(NS_E_INVALID_DATA);
    }
    return S_OK;
}

HRESULT OggInputStage::openInput() {
    if (inputName.empty()) {
        return E_INVALIDARG;
    }
    oggFile_ =
        std::make_unique<FileWrapper>(inputName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!oggFile_->valid()) {
        const HRESULT status = oggFile_->error();
        oggFile_.reset();
        return status;
    }
    oggReader_ = std::make_unique<FileReader>(*oggFile_, 0);
    vorbisFile_ = std::make_unique<OggVorbis_File>();
    if (ov_open_callbacks(oggReader_.get(), vorbisFile_.get(), nullptr, 0, kCallbacks) < 0) {
        // vorbisfile has released its state already.
        vorbisFile_.reset();
        oggReader_.reset();
        oggFile_.reset();
        return NS_E_INVALID_DATA;
    }
    inputOpen_ = true;
    currentSection_ = 0;
    // When the first link of a chained file has all its audio on one page,
    // vorbisfile's open leaves the stream at the start of the second link;
    // go back so that the first is decoded too.
    if (ov_pcm_tell(vorbisFile_.get()) > 0 && ov_pcm_seek(vorbisFile_.get(), 0) != 0) {
        close();
        return NS_E_INVALID_DATA;
    }
    const vorbis_info* info = ov_info(vorbisFile_.get(), -1);
    if (info == nullptr || info->channels <= 0 || info->rate <= 0) {
        close();
        return NS_E_INVALID_DATA;
    }
    return S_OK;
}

HRESULT OggInputStage::produce(PcmBuffer& buffer) {
    waitWhilePaused();
    if (!inputOpen_) {
        return kEndOfData;
    }
    HRESULT result = S_OK;
    const long got = readOnce(buffer);
    if (got == 0) {
        result = kEndOfData;
    } else if (got == OV_EREAD) {
        fail(failed(oggFile_->error()) ? oggFile_->error() : NS_E_FILE_READ);
        result = kEndOfData;
    } else if (got < 0) {
        // A hole or a damaged link: skip it and read on.
        if (++failedReads_ >= kMaxFailedReads) {
            result = kEndOfData;
        }
    } else {
        failedReads_ = 0;
        deliveredAudio_ = true;
    }
    const double milliseconds = runner_ != nullptr ? static_cast<double>(samplesHandedOn_) *
                                                         1000.0 / outputFormat_.nSamplesPerSec
                                                   : ov_time_tell(vorbisFile_.get()) * 1000.0;
    position.store(static_cast<uint32_t>(std::clamp(milliseconds, 0.0, 4294967295.0)));
    return isCancelled() ? kEndOfData : result;
}

void OggInputStage::startPieces() {
    runner_.reset();
    piece_.clear();
    pieceOffset_ = 0;
    samplesHandedOn_ = 0;
    const vorbis_info* info = ov_info(vorbisFile_.get(), 0);
    const int64_t total = ov_pcm_total(vorbisFile_.get(), -1);
    pieceSamples_ = info->rate * kPieceSeconds;
    // Decided before any PCM: pieces only where each can be made exact.
    if (threads <= 1 || !directRead_ || ov_seekable(vorbisFile_.get()) == 0 ||
        ov_streams(vorbisFile_.get()) != 1 || total <= pieceSamples_ ||
        static_cast<long>(outputFormat_.nSamplesPerSec) != info->rate ||
        !pagesInOneRun(*oggFile_)) {
        return;
    }
    const size_t pieces = static_cast<size_t>((total + pieceSamples_ - 1) / pieceSamples_);
    const DualString name = inputName;
    const int64_t pieceSamples = pieceSamples_;
    const uint32_t frameBytes = outputFormat_.nBlockAlign;
    try {
        runner_ = std::make_unique<PieceRunner>(pieces, threads, [=] {
            return std::make_unique<OggPieceDecoder>(name, pieceSamples, total, frameBytes);
        });
    } catch (const std::system_error&) {
        runner_.reset();  // no thread to be had: one decoder
    }
}

long OggInputStage::readPieces(PcmBuffer& buffer) {
    if (pieceOffset_ == piece_.size()) {
        piece_.clear();
        pieceOffset_ = 0;
        const PieceRunner::Next got = runner_->next(piece_);
        if (got == PieceRunner::Next::End) {
            return 0;
        }
        if (got == PieceRunner::Next::Failed) {
            // The pieces before this one were exact: one decoder goes on
            // from where it starts.
            const int64_t start = static_cast<int64_t>(runner_->delivered()) * pieceSamples_;
            runner_.reset();
            piece_.clear();
            if (ov_pcm_seek(vorbisFile_.get(), start) != 0) {
                return OV_EBADLINK;
            }
            return readOnce(buffer);
        }
    }
    const uint32_t channels = outputFormat_.nChannels;
    size_t part = std::min<size_t>(piece_.size() - pieceOffset_, blockSize);
    part -= part % (2 * channels);
    if (part == 0) {
        pieceOffset_ = piece_.size();
        return readPieces(buffer);
    }
    uint8_t* room = buffer.reserve(static_cast<uint32_t>(part));
    if (room == nullptr) {
        fail(E_OUTOFMEMORY);
        return 0;
    }
    std::memcpy(room, piece_.data() + pieceOffset_, part);
    if (vorbisOrderDiffers(channels)) {
        auto* samples = reinterpret_cast<int16_t*>(room);
        remap(samples, static_cast<uint32_t>(part / (2 * channels)), channels, samples);
    }
    buffer.commit(static_cast<uint32_t>(part));
    pieceOffset_ += part;
    samplesHandedOn_ += part / (2 * channels);
    return static_cast<long>(part);
}

long OggInputStage::readOnce(PcmBuffer& buffer) {
    if (runner_ != nullptr) {
        return readPieces(buffer);
    }
    const uint32_t channels = outputFormat_.nChannels;
    if (directRead_) {
        uint8_t* room = buffer.reserve(blockSize);
        if (room == nullptr) {
            fail(E_OUTOFMEMORY);
            return 0;
        }
        const long got = ov_read(vorbisFile_.get(), reinterpret_cast<char*>(room),
                                 static_cast<int>(blockSize), 0, 2, 1, &currentSection_);
        if (got <= 0) {
            return got;
        }
        if (vorbisOrderDiffers(channels)) {
            auto* samples = reinterpret_cast<int16_t*>(room);
            remap(samples, static_cast<uint32_t>(got) / (2 * channels), channels, samples);
        }
        buffer.commit(static_cast<uint32_t>(got));
        return got;
    }
    const long got = ov_read(vorbisFile_.get(), reinterpret_cast<char*>(scratch_.data()),
                             static_cast<int>(scratch_.size() * 2), 0, 2, 1, &currentSection_);
    if (got <= 0) {
        return got;
    }
    const vorbis_info* link = ov_info(vorbisFile_.get(), currentSection_);
    const auto linkChannels = static_cast<uint32_t>(link->channels);
    const uint32_t frames = static_cast<uint32_t>(got) / (2 * linkChannels);
    const uint32_t bytes = frames * 2 * channels;
    uint8_t* room = buffer.reserve(bytes);
    if (room == nullptr) {
        fail(E_OUTOFMEMORY);
        return 0;
    }
    remap(scratch_.data(), frames, linkChannels, reinterpret_cast<int16_t*>(room));
    buffer.commit(bytes);
    return bytes;
}

void OggInputStage::remap(const int16_t* from, uint32_t frames, uint32_t linkChannels,
                          int16_t* to) const {
    const uint32_t channels = outputFormat_.nChannels;
    // `from` and `to` may be the same frames: each frame is copied out first.
    int16_t wave[256];
    for (uint32_t f = 0; f < frames; ++f) {
        const int16_t* in = from + static_cast<size_t>(f) * linkChannels;
        for (uint32_t v = 0; v < linkChannels; ++v) {
            wave[waveIndexOfVorbisChannel(linkChannels, v)] = in[v];
        }
        int16_t* out = to + static_cast<size_t>(f) * channels;
        if (linkChannels == channels) {
            std::copy(wave, wave + channels, out);
        } else if (linkChannels == 1) {
            std::fill(out, out + channels, wave[0]);
        } else if (channels == 1) {
            int32_t sum = 0;
            for (uint32_t c = 0; c < linkChannels; ++c) {
                sum += wave[c];
            }
            out[0] = static_cast<int16_t>(sum / static_cast<int32_t>(linkChannels));
        } else {
            for (uint32_t c = 0; c < channels; ++c) {
                out[c] = c < linkChannels ? wave[c] : 0;
            }
        }
    }
}

HRESULT OggInputStage::transform(PcmBuffer& input, PcmBuffer& out) {
    if (!out.append(input.data(), input.size())) {
        return E_OUTOFMEMORY;
    }
    input.clear();
    return S_OK;
}

HRESULT OggInputStage::close() {
    runner_.reset();
    if (inputOpen_) {
        ov_clear(vorbisFile_.get());
        inputOpen_ = false;
    }
    vorbisFile_.reset();
    oggReader_.reset();
    oggFile_.reset();
    return S_OK;
}

std::optional<FormatRecord> probeOggInput(const DualString& inputName) {
    WAVEFORMATEX format{};
    format.wFormatTag = kOggFormatTag;
    OggStreamInfo info;
    if (info.load(inputName) && info.channels() != 0 && info.sampleRate() != 0) {
        format.nChannels = info.channels();
        format.nSamplesPerSec = info.sampleRate();
        format.nAvgBytesPerSec = static_cast<uint32_t>(info.averageBitrateKbps()) * 1000;
        return FormatRecord(format);
    }
    // A first stream of another kind: the first Vorbis stream, as the stage
    // decodes it. A file that holds none fails the job before anything is
    // opened.
    const std::optional<VorbisfileProbe> probe = probeWithVorbisfile(inputName);
    if (!probe) {
        return std::nullopt;
    }
    format.nChannels = probe->channels;
    format.nSamplesPerSec = probe->rate;
    format.nAvgBytesPerSec = probe->bitrateKbps * 1000;
    return FormatRecord(format);
}

InputDetails probeOggDetails(const DualString& inputName) {
    InputDetails details;
    OggStreamInfo info;
    if (!info.load(inputName) || info.sampleRate() == 0) {
        if (const std::optional<VorbisfileProbe> probe = probeWithVorbisfile(inputName)) {
            details.durationMs = probe->durationMs;
            details.bitrateKbps = probe->bitrateKbps;
        }
        return details;
    }
    if (info.totalSamples() > 0) {
        details.durationMs = static_cast<uint64_t>(info.totalSamples()) * 1000 / info.sampleRate();
    } else {
        details.durationMs = static_cast<uint64_t>(info.durationSeconds() * 1000);
    }
    details.bitrateKbps = info.averageBitrateKbps();
    return details;
}

const InputEntry kOggInputEntry = {
    .type = kInputOgg,
    .probe = probeOggInput,
    .makeSource = makeOggInputStage,
    .details = probeOggDetails,
    .blocks = SourceBlocks::OwnSize,
    .sniff = isOggVorbis,
};
