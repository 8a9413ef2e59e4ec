#include "formats/mp3/mp3_input_stage.h"

#include <algorithm>
#include <system_error>

#include "formats/mp3/mpeg_header.h"
#include "util/file_ops.h"
#include "util/wave_header.h"

Mp3InputStage::~Mp3InputStage() {
    close();
}

HRESULT Mp3InputStage::close() {
    runner_.reset();
    pieces_.reset();
    piece_.clear();
    reader_.reset();
    inputFile_.reset();
    outputFormat_ = WAVEFORMATEX{};
    return S_OK;
}

HRESULT Mp3InputStage::open(const WAVEFORMATEX*, const void* outputFormat, uint32_t bufferSize,
                            DualString name, DualString, uint32_t nextSize, Stage* nextStage,
                            int32_t) {
    // A Pause or Cancel given before this open still holds.
    position.store(0);
    bytesRead_ = 0;
    endOfFile_ = false;
    decodedAny_ = false;
    inputName = name;
    nextBlockSize = nextSize;
    next = nextStage;
    firstBlock = true;

    if (failed(decoder_.status())) {
        return decoder_.status();
    }
    reader_.reset();
    inputFile_.emplace(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!inputFile_->valid()) {
        const HRESULT r = inputFile_->error();
        inputFile_.reset();
        return r;
    }
    // A file in which no frame header can be found is not MPEG audio; reading
    // it anyway would only give an empty output.
    if (!streamInfo_.ParseHandle(*inputFile_)) {
        inputFile_.reset();
        return NS_E_INVALID_INPUT_FORMAT;
    }
    // The chain reads in small blocks (128 bytes for playback).
    reader_.emplace(*inputFile_, streamInfo_.firstFrameOffset);

    uint32_t rate = streamInfo_.SampleRate();
    uint16_t channels = streamInfo_.ChannelMode(nullptr) == 3 ? 1 : 2;
    // A request the decoder cannot deliver would mislabel the PCM; the
    // stream's own values stand in for it.
    if (const auto* request = static_cast<const WAVEFORMATEX*>(outputFormat)) {
        if (mpeg::isSampleRate(request->nSamplesPerSec)) {
            rate = request->nSamplesPerSec;
        }
        if (request->nChannels == 1 || request->nChannels == 2) {
            channels = request->nChannels;
        }
    }
    outputFormat_ = makePcmFormat(rate, 16, channels);
    // The declared layout is what comes out, even when the stream turns out to
    // differ from its first header (a false sync in junk before the audio).
    decoder_.setOutputFormat(rate, channels);
    // The library's gapless cut of a tag that claims more frames than the
    // file holds can spin for minutes at the end of the input.
    decoder_.setGapless(!streamInfo_.falseLength);
    blockSize = bufferSize != 0 ? bufferSize : kDefaultBufferSize;
    startPieces();
    const HRESULT status = runSourceLoop();
    runner_.reset();  // no worker outlives the conversion
    return status;
}

void Mp3InputStage::startPieces() {
    runner_.reset();
    pieces_.reset();
    piece_.clear();
    pieceOffset_ = 0;
    pcmOffset_ = 0;
    if (threads <= 1) {
        return;
    }
    // Decided before any PCM: a stream that one decoder would not give in
    // whole frames (damage, another stream, resampling) decodes here alone.
    pieces_ = Mp3Pieces::plan(*inputFile_, streamInfo_, outputFormat_.nSamplesPerSec,
                              outputFormat_.nChannels);
    if (!pieces_) {
        return;
    }
    const Mp3Pieces& plan = *pieces_;
    const DualString name = inputName;
    try {
        runner_ = std::make_unique<PieceRunner>(plan.count(), threads,
                                                [&plan, name] { return plan.makeDecoder(name); });
    } catch (const std::system_error&) {
        pieces_.reset();  // no thread to be had: one decoder
    }
}

HRESULT Mp3InputStage::producePieces(PcmBuffer& buffer) {
    if (pieceOffset_ == piece_.size()) {
        piece_.clear();
        pieceOffset_ = 0;
        const PieceRunner::Next got = runner_->next(piece_);
        if (got == PieceRunner::Next::Failed && runner_->delivered() == 0) {
            // Nothing handed on yet: the one decoder takes the whole file.
            runner_.reset();
            piece_.clear();
            return produce(buffer);
        }
        if (got == PieceRunner::Next::Failed) {
            fail(NS_E_INVALID_DATA);
            return kEndOfData;
        }
        if (got == PieceRunner::Next::End) {
            endOfFile_ = true;
            return kEndOfData;
        }
        // The samples a LAME tag marks as delay and padding are cut.
        const uint64_t begin = pcmOffset_;
        const uint64_t end = begin + piece_.size();
        pcmOffset_ = end;
        const uint64_t keepFrom = pieces_->trimBegin();
        const uint64_t keepTo = pieces_->keptBytes() ? keepFrom + *pieces_->keptBytes() : end;
        const uint64_t from = std::clamp(keepFrom, begin, end) - begin;
        const uint64_t to = std::clamp(keepTo, begin, end) - begin;
        piece_.resize(static_cast<size_t>(std::max(from, to)));
        pieceOffset_ = static_cast<size_t>(from);
        const uint16_t kbps = streamInfo_.Bitrate();
        if (kbps != 0) {
            position.store(
                static_cast<uint32_t>(pieces_->bytesThrough(runner_->delivered() - 1) * 8 / kbps));
        }
    }
    const size_t part = std::min<size_t>(piece_.size() - pieceOffset_, kPieceHandOn);
    if (part > 0 && !buffer.append(piece_.data() + pieceOffset_, static_cast<uint32_t>(part))) {
        return E_OUTOFMEMORY;
    }
    pieceOffset_ += part;
    decodedAny_ = decodedAny_ || part > 0;
    return isCancelled() ? kEndOfData : S_OK;
}

HRESULT Mp3InputStage::produce(PcmBuffer& buffer) {
    waitWhilePaused();
    if (runner_ != nullptr) {
        return isCancelled() ? kEndOfData : producePieces(buffer);
    }
    if (!reader_) {
        return kEndOfData;
    }
    uint8_t* room = buffer.reserve(blockSize);
    if (room == nullptr) {
        return E_OUTOFMEMORY;
    }
    const uint32_t got = reader_->read(room, blockSize);
    if (got < blockSize && failed(reader_->error())) {
        fail(reader_->error());  // a read error, not the end of the file
    }
    buffer.commit(got);
    bytesRead_ += got;
    const uint16_t kbps = streamInfo_.Bitrate();
    if (kbps != 0) {
        position.store(static_cast<uint32_t>(bytesRead_ * 8 / kbps));
    }
    if (got == 0) {
        endOfFile_ = true;
        decoder_.endOfInput();
    }
    return isCancelled() || got == 0 ? kEndOfData : S_OK;
}

void Mp3InputStage::beforePump(PcmBuffer& input) {
    if (endOfFile_ && input.size() == 0) {
        // A failure here leaves the output as far as it got.
        pullFrames(output);
        // Frame headers that no frame decoded behind are no audio: the file
        // fails rather than converting to nothing.
        if (!decodedAny_ && output.size() == 0) {
            fail(NS_E_INVALID_DATA);
        }
    }
}

HRESULT Mp3InputStage::pullFrames(PcmBuffer& out) {
    MpegDecoder::Result result = MpegDecoder::Ok;
    while (result == MpegDecoder::Ok) {
        uint8_t* room = out.reserve(kPullSize);
        if (room == nullptr) {
            return E_OUTOFMEMORY;
        }
        uint32_t produced = 0;
        result = decoder_.Decode(nullptr, 0, room, kPullSize, &produced);
        if (result == MpegDecoder::Ok) {
            out.commit(produced);
            decodedAny_ = decodedAny_ || produced > 0;
        }
    }
    return S_OK;
}

HRESULT Mp3InputStage::transform(PcmBuffer& input, PcmBuffer& out) {
    if (runner_ != nullptr) {
        // The pieces' PCM passes on as it is.
        if (!out.append(input.data(), input.size())) {
            return E_OUTOFMEMORY;
        }
        input.clear();
        return S_OK;
    }
    uint8_t* room = out.reserve(kPullSize);
    if (room == nullptr) {
        return E_OUTOFMEMORY;
    }
    uint32_t produced = 0;
    MpegDecoder::Result result =
        decoder_.Decode(input.data(), input.size(), room, kPullSize, &produced);
    if (result == MpegDecoder::Ok) {
        out.commit(produced);
        decodedAny_ = decodedAny_ || produced > 0;
    }
    // The decoder has queued every byte.
    input.clear();
    return result == MpegDecoder::Ok ? pullFrames(out) : S_OK;
}

namespace {

std::unique_ptr<Stage> makeMp3InputStage(const ConvertParams&) {
    return std::make_unique<Mp3InputStage>();
}

// An MPEG audio frame header: sync, a layer, a bit rate and a rate; also
// after an ID3v2 tag.
bool isMpegAudio(const uint8_t* p, size_t size, bool) {
    return size >= 4 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x18) != 0x08 &&
           (p[1] & 0x06) != 0 && (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

}  // namespace

std::optional<FormatRecord> probeMp3Input(const DualString& inputName) {
    Mp3StreamInfo info;
    // A file in which no stream starts is not MPEG audio: the job fails
    // before anything is opened.
    if (!info.ParseFile(inputName)) {
        return std::nullopt;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = 0x50;
    format.nChannels = info.ChannelMode(nullptr);
    format.nSamplesPerSec = info.SampleRate();
    format.nAvgBytesPerSec = static_cast<uint32_t>(info.Bitrate()) * 128;
    return FormatRecord(format);
}

InputDetails probeMp3Details(const DualString& inputName) {
    InputDetails details;
    Mp3StreamInfo info;
    FileWrapper file(inputName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!info.ParseHandle(file)) {
        return details;
    }
    details.bitrateKbps = info.Bitrate();
    const uint32_t rate = info.SampleRate();
    const uint64_t frameSamples =
        mpeg::samplesPerFrame(info.frameHeader.version, info.frameHeader.layer);
    const Mp3StreamInfo::EncoderTag& tag = info.encoderTag;
    if (tag.present != 0 && tag.frameCount > 0 && rate != 0) {
        // The input's samples: the encoder's delay and padding taken off.
        const uint64_t samples = tag.frameCount * frameSamples;
        const uint64_t extra = tag.gapless != 0 ? uint64_t{tag.delay} + tag.padding : 0;
        details.durationMs = (samples > extra ? samples - extra : samples) * 1000 / rate;
    } else if (info.vbrHeader.present != 0 && info.vbrHeader.frameCount > 0 && rate != 0) {
        const uint64_t samples =
            static_cast<uint64_t>(info.vbrHeader.frameCount) *
            mpeg::samplesPerFrame(info.frameHeader.version, info.frameHeader.layer);
        details.durationMs = samples * 1000 / rate;
    } else if (details.bitrateKbps != 0 && file.size() > info.firstFrameOffset) {
        details.durationMs = (file.size() - info.firstFrameOffset) * 8 / details.bitrateKbps;
    }
    return details;
}

const InputEntry kMp3InputEntry = {
    .type = kInputMp3,
    .probe = probeMp3Input,
    .makeSource = makeMp3InputStage,
    .details = probeMp3Details,
    .channels = ChannelRule::Mode,
    .sourceReadsRecord = true,
    .writerOrder = WriterOrder::SourceFirst,
    .sniff = isMpegAudio,
};
