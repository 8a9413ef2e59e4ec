/*
 * Decodes Ogg Opus with opusfile into 16-bit PCM for the chain, and answers the probes for format,
 * duration and bit rate. opusfile reads through callbacks on a FileReader, which in turn works on
 * a FileWrapper, so the three must be released in the order decoder, reader, file. open checks the
 * wanted format, decides whether links must be mixed to stereo and only then starts the source
 * loop. produce delivers one decode per call and maps opusfile's error codes to the stage's own.
 */
#include "formats/opus/opus_input_stage.h"

#include <opus/opusfile.h>

#include <algorithm>
#include <cstring>

#include "util/vorbis_channel_order.h"
#include "util/wave_header.h"

namespace {

constexpr uint16_t kOpusFormatTag = 0x704F;
constexpr uint32_t kOpusRate = 48000;
// Holes in a row before the stream is taken to have ended.
constexpr uint32_t kMaxHoles = 64;
// Samples per channel of one decode: 120 ms, the longest Opus packet.
constexpr uint32_t kReadFrames = 5760;

// opusfile reads through a FileReader; the stage owns and closes the file.
int readCallback(void* source, unsigned char* buffer, int bytes) {
    // A negative count would become a huge one in the cast below.
    if (bytes <= 0) {
        return 0;
    }
    auto* reader = static_cast<FileReader*>(source);
    const uint32_t got = reader->read(buffer, static_cast<uint32_t>(bytes));
    // opusfile takes 0 as the end of the file, so a failed read must return -1. Bytes read before
    // an error are still delivered.
    return got == 0 && failed(reader->error()) ? -1 : static_cast<int>(got);
}

// opusfile expects 0 for success, not the new position that the reader returns.
int seekCallback(void* source, opus_int64 offset, int whence) {
    return static_cast<FileReader*>(source)->seek(offset, whence) < 0 ? -1 : 0;
}

opus_int64 tellCallback(void* source) {
    return static_cast<opus_int64>(static_cast<FileReader*>(source)->tell());
}

// Without a close callback op_free leaves the source alone, so its owner can release it
// afterwards.
constexpr OpusFileCallbacks kCallbacks = {readCallback, seekCallback, tellCallback, nullptr};

// An opened file with its reader, for the probes.
class OpenedOpus {
  public:
    // get() stays null both when the file does not open and when opusfile refuses it, so one test
    // covers both.
    explicit OpenedOpus(const DualString& name)
        : file_(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), reader_(file_, 0) {
        if (file_.valid()) {
            opus_ = op_open_callbacks(&reader_, &kCallbacks, nullptr, 0, nullptr);
        }
    }
    ~OpenedOpus() {
        if (opus_ != nullptr) {
            op_free(opus_);
        }
    }
    // A copy would free the same decoder twice, and the decoder holds the address of this object's
    // reader_.
    OpenedOpus(const OpenedOpus&) = delete;
    OpenedOpus& operator=(const OpenedOpus&) = delete;
    OggOpusFile* get() const { return opus_; }

  private:
    FileWrapper file_;
    FileReader reader_;
    OggOpusFile* opus_ = nullptr;
};

std::unique_ptr<Stage> makeOpusInputStage(const ConvertParams&) {
    return std::make_unique<OpusInputStage>();
}

}  // namespace

// With exactly one segment (p[26] is 1) the page header takes 27 + 1 bytes, so the packet starts
// at 28 and its eight-byte signature ends at 36, the least size accepted.
bool isOggOpus(const uint8_t* p, size_t size, bool afterId3) {
    return !afterId3 && size >= 36 && std::memcmp(p, "OggS", 4) == 0 && p[26] == 1 &&
           std::memcmp(p + 28, "OpusHead", 8) == 0;
}

OpusInputStage::OpusInputStage() = default;

OpusInputStage::~OpusInputStage() {
    OpusInputStage::close();
}

HRESULT OpusInputStage::open(const WAVEFORMATEX*, const void* outputFormat, uint32_t bufferSize,
                             DualString name, DualString, uint32_t nextSize, Stage* nextStage,
                             int32_t) {
    position.store(0);
    inputName = name;
    if (name.empty() || outputFormat == nullptr) {
        return E_INVALIDARG;
    }
    file_ = std::make_unique<FileWrapper>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file_->valid()) {
        // The status must be taken before close() destroys file_.
        const HRESULT status = file_->error();
        close();
        return status;
    }
    reader_ = std::make_unique<FileReader>(*file_, 0);
    opus_ = op_open_callbacks(reader_.get(), &kCallbacks, nullptr, 0, nullptr);
    if (opus_ == nullptr) {
        close();
        return NS_E_INVALID_DATA;
    }
    format_ = *static_cast<const WAVEFORMATEX*>(outputFormat);
    const uint32_t channels = format_.nChannels;
    // op_read and op_read_stereo deliver 16-bit samples at 48 kHz and nothing here converts them
    // further.
    if (format_.nSamplesPerSec != kOpusRate || format_.wBitsPerSample != 16 || channels == 0 ||
        channels > 255) {
        close();
        return E_INVALIDARG;
    }
    mixToStereo_ = false;
    // Declared stereo with links of 2 and 1 channels turns mixing on for the whole file; declared
    // mono with a stereo link is refused. When all links match, the channels are decoded as they
    // are.
    for (int link = 0; link < op_link_count(opus_); ++link) {
        const auto linkChannels = static_cast<uint32_t>(op_channel_count(opus_, link));
        // A link of another layout is mixed by opusfile to stereo only.
        if (linkChannels != channels && channels != 2) {
            close();
            return SX_E_UNSUPPORTED_INPUT;
        }
        mixToStereo_ = mixToStereo_ || linkChannels != channels;
    }
    // For stereo this is 5760 * 2 = 11520 values, room for the longest packet in one call.
    scratch_.resize(static_cast<size_t>(kReadFrames) * std::max(channels, 2u));
    // Rounds down to whole frames but keeps at least one: with 4-byte frames, 4095 becomes 4092
    // and 3 becomes 4.
    blockSize =
        std::max(bufferSize - bufferSize % format_.nBlockAlign, uint32_t{format_.nBlockAlign});
    nextBlockSize = nextSize;
    next = nextStage;
    firstBlock = true;
    samples_ = 0;
    const HRESULT status = runSourceLoop();
    if (failed(status)) {
        return status;
    }
    return S_OK;
}

HRESULT OpusInputStage::produce(PcmBuffer& buffer) {
    waitWhilePaused();
    if (opus_ == nullptr) {
        // After close() there is no decoder left, which counts as the end of the data.
        return kEndOfData;
    }
    const uint32_t channels = format_.nChannels;
    int got = 0;
    // A hole is a gap in the stream, and the next read goes on behind it. The count starts anew
    // with each call, so 63 holes in a row are skipped and the 64th fails.
    for (uint32_t holes = 0;;) {
        // The size passed is in values over all channels, while the result counts samples per
        // channel.
        got = mixToStereo_
                  ? op_read_stereo(opus_, scratch_.data(), static_cast<int>(scratch_.size()))
                  : op_read(opus_, scratch_.data(), static_cast<int>(scratch_.size()), nullptr);
        if (got != OP_HOLE) {
            break;
        }
        if (++holes >= kMaxHoles) {
            return fail(NS_E_INVALID_DATA);
        }
    }
    if (got == OP_EREAD) {
        // The -1 of readCallback arrives here as OP_EREAD; the file's own code is preferred
        // because it names the cause.
        fail(failed(file_->error()) ? file_->error() : NS_E_FILE_READ);
        return kEndOfData;
    }
    if (got < 0) {
        fail(NS_E_INVALID_DATA);  // a damaged packet or link
        return kEndOfData;
    }
    if (got == 0) {
        return kEndOfData;
    }
    const auto frames = static_cast<uint32_t>(got);
    const uint32_t bytes = frames * format_.nBlockAlign;
    uint8_t* room = buffer.reserve(bytes);
    if (room == nullptr) {
        fail(E_OUTOFMEMORY);
        return kEndOfData;
    }
    auto* to = reinterpret_cast<int16_t*>(room);
    // opusfile delivers more than two channels in Vorbis order, where for instance the centre of
    // 5.1 comes second and not third as in WAVE. Here v is the decoded slot and the mapped index
    // is the slot written.
    if (vorbisOrderDiffers(channels)) {
        for (uint32_t f = 0; f < frames; ++f) {
            const int16_t* in = scratch_.data() + static_cast<size_t>(f) * channels;
            for (uint32_t v = 0; v < channels; ++v) {
                to[f * channels + waveIndexOfVorbisChannel(channels, v)] = in[v];
            }
        }
    } else {
        std::memcpy(to, scratch_.data(), bytes);
    }
    buffer.commit(bytes);
    samples_ += frames;
    // 48 samples make a millisecond, so 96000 samples give 2000; the value stops at UINT32_MAX
    // instead of wrapping.
    position.store(static_cast<uint32_t>(std::min<uint64_t>(samples_ / 48, UINT32_MAX)));
    // The block is already committed when a cancellation is noticed here.
    return isCancelled() ? kEndOfData : S_OK;
}

// Passes the bytes on unchanged; input is cleared only once the append has succeeded.
HRESULT OpusInputStage::transform(PcmBuffer& input, PcmBuffer& out) {
    if (!out.append(input.data(), input.size())) {
        return E_OUTOFMEMORY;
    }
    input.clear();
    return S_OK;
}

// May run again on a closed stage, as it does when the destructor follows an explicit close.
HRESULT OpusInputStage::close() {
    if (opus_ != nullptr) {
        op_free(opus_);
        opus_ = nullptr;
    }
    reader_.reset();
    file_.reset();
    return S_OK;
}

std::optional<FormatRecord> probeOpusInput(const DualString& inputName) {
    const OpenedOpus opened(inputName);
    if (opened.get() == nullptr) {
        return std::nullopt;
    }
    int channels = op_channel_count(opened.get(), 0);
    if (channels <= 0) {
        return std::nullopt;
    }
    // A chain of links of several layouts is decoded as stereo.
    for (int link = 1; link < op_link_count(opened.get()); ++link) {
        // Any change of layout leads to 2 and stays there: links of 1, 2 and 1 channels give 2,
        // links of 6 and 6 give 6. This matches open, which accepts differing links only for
        // stereo.
        channels = op_channel_count(opened.get(), link) != channels ? 2 : channels;
    }
    WAVEFORMATEX format = makePcmFormat(kOpusRate, 16, static_cast<uint16_t>(channels));
    format.wFormatTag = kOpusFormatTag;
    const opus_int32 bitrate = op_bitrate(opened.get(), -1);
    // Holds bits per second cut to whole thousands, so 96512 becomes 96000; 0 stands for a rate
    // opusfile could not give.
    format.nAvgBytesPerSec = bitrate > 0 ? static_cast<uint32_t>(bitrate) / 1000 * 1000 : 0;
    return FormatRecord(format);
}

InputDetails probeOpusDetails(const DualString& inputName) {
    InputDetails details;
    const OpenedOpus opened(inputName);
    if (opened.get() == nullptr) {
        return details;
    }
    // The link index -1 asks for the total over all links.
    const ogg_int64_t samples = op_pcm_total(opened.get(), -1);
    if (samples > 0) {
        details.durationMs = static_cast<uint64_t>(samples) / 48;
    }
    const opus_int32 bitrate = op_bitrate(opened.get(), -1);
    details.bitrateKbps = bitrate > 0 ? static_cast<uint32_t>(bitrate) / 1000 : 0;
    return details;
}

const InputEntry kOpusInputEntry = {
    .type = static_cast<InputType>(SX_INPUT_OPUS),
    .probe = probeOpusInput,
    .makeSource = makeOpusInputStage,
    .details = probeOpusDetails,
    .blocks = SourceBlocks::OwnSize,
    .sniff = isOggOpus,
    .container = kInputOgg,
};
