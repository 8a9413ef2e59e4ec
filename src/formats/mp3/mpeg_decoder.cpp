#include "formats/mp3/mpeg_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "formats/mp3/mpeg_header.h"

namespace {

constexpr long kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

bool libraryReady() {
    // Needed once per process by library versions before 1.27; harmless after.
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

// The library's codes become ours here and nowhere else.
HRESULT fromMpg123(int code) {
    switch (code) {
        case MPG123_OK:
            return S_OK;
        case MPG123_OUT_OF_MEM:
            return E_OUTOFMEMORY;
        case MPG123_BAD_HANDLE:
        case MPG123_BAD_PARAM:
            return E_INVALIDARG;
        default:
            return NS_E_INVALID_DATA;
    }
}

}  // namespace

MpegDecoder::MpegDecoder(bool gapless) {
    if (!libraryReady()) {
        status_ = E_FAIL;
        return;
    }
    int code = MPG123_OK;
    handle_ = mpg123_new(nullptr, &code);
    if (handle_ == nullptr) {
        status_ = fromMpg123(code == MPG123_OK ? MPG123_ERR : code);
        return;
    }
    long flags = 0;
    double ignored = 0;
    mpg123_getparam(handle_, MPG123_FLAGS, &flags, &ignored);
    // The library is given whole frames only (the frame sync cuts them), so
    // it need not wait for the next frame before decoding one. Quiet keeps it
    // from writing to standard error.
    flags |= MPG123_NO_READAHEAD | MPG123_QUIET;
    code = mpg123_param(handle_, MPG123_FLAGS, flags, 0);
    if (code == MPG123_OK) {
        code = gaplessFlag(gapless);
    }
    if (code == MPG123_OK) {
        code = mpg123_format_none(handle_);
    }
    for (const long rate : kMpegRates) {
        if (code == MPG123_OK) {
            code = mpg123_format(handle_, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
    }
    if (code == MPG123_OK) {
        code = mpg123_open_feed(handle_);
    }
    if (code != MPG123_OK) {
        status_ = fromMpg123(code);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
}

MpegDecoder::~MpegDecoder() {
    if (handle_ != nullptr) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
}

int MpegDecoder::gaplessFlag(bool gapless) {
    // Gapless removes what a LAME tag declares as encoder delay and padding.
    return mpg123_param(handle_, gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS,
                        0);
}

void MpegDecoder::setGapless(bool gapless) {
    if (handle_ != nullptr) {
        gaplessFlag(gapless);
    }
}

void MpegDecoder::setOutputFormat(uint32_t sampleRate, uint16_t channels) {
    if (handle_ == nullptr || (channels != 1 && channels != 2) || !mpeg::isSampleRate(sampleRate)) {
        return;
    }
    mpg123_format_none(handle_);
    mpg123_format(handle_, static_cast<long>(sampleRate),
                  channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

MpegDecoder::Result MpegDecoder::fail(int mpg123Code) {
    lastError_ = fromMpg123(mpg123Code);
    return Error;
}

MpegDecoder::Result MpegDecoder::Decode(const uint8_t* input, uint32_t inputSize, uint8_t* output,
                                        uint32_t outputCapacity, uint32_t* produced) {
    *produced = 0;
    if (outputCapacity < kMinOutputCapacity || output == nullptr) {
        lastError_ = E_INVALIDARG;
        return Error;
    }
    if (handle_ == nullptr) {
        lastError_ = status_;
        return Error;
    }
    if (input != nullptr && inputSize > 0 && !sync_.append(input, inputSize)) {
        lastError_ = E_OUTOFMEMORY;
        return Error;
    }
    if (pendingOffset_ < pending_.size()) {
        const uint32_t n = std::min<uint32_t>(
            outputCapacity, static_cast<uint32_t>(pending_.size() - pendingOffset_));
        std::memcpy(output, pending_.data() + pendingOffset_, n);
        pendingOffset_ += n;
        *produced = n;
        return Ok;
    }
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int code = mpg123_decode_frame(handle_, &frameNumber, &audio, &bytes);
        if (code == MPG123_NEW_FORMAT) {
            continue;  // the format is settled; the frame itself comes next
        }
        if (code == MPG123_OK) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(bytes, outputCapacity));
            if (n > 0) {
                std::memcpy(output, audio, n);
            }
            if (bytes > n) {
                pending_.assign(audio + n, audio + bytes);
                pendingOffset_ = 0;
            }
            *produced = n;
            lastError_ = S_OK;
            return Ok;
        }
        const bool needMore = code == MPG123_NEED_MORE || code == MPG123_DONE;
        if (!needMore) {
            // A frame the library could not decode is lost; the next one is
            // tried, so one bad frame costs nothing else.
            lastError_ = fromMpg123(code == MPG123_ERR ? mpg123_errcode(handle_) : code);
        }
        const uint8_t* frame = nullptr;
        uint32_t frameSize = 0;
        if (!sync_.next(&frame, &frameSize)) {
            return needMore ? NeedMore : Error;
        }
        if (framesFed_ > 0 && sync_.skipped() != skippedAtFeed_) {
            // Bytes were dropped before this frame: the library is shown a
            // break, so that it does not take the bit reservoir of the frames
            // before it for this one's (it decodes what it lacks as silence,
            // as it does reading the whole file itself).
            static constexpr uint8_t kBreak[4] = {};
            const int broke = mpg123_feed(handle_, kBreak, sizeof kBreak);
            if (broke != MPG123_OK) {
                return fail(broke == MPG123_ERR ? mpg123_errcode(handle_) : broke);
            }
        }
        skippedAtFeed_ = sync_.skipped();
        ++framesFed_;
        const int fed = mpg123_feed(handle_, frame, frameSize);
        if (fed != MPG123_OK) {
            return fail(fed == MPG123_ERR ? mpg123_errcode(handle_) : fed);
        }
    }
}
