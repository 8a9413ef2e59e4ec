/*
 * Feeds a file through libFLAC and turns the decoded frames into interleaved PCM. open picks
 * native or Ogg framing from the first bytes and reads the metadata into info_; decode then
 * advances the stream one step per call. libFLAC calls back with the object as its void pointer:
 * the read and seek callbacks serve it from reader_, and writeCallback appends to the buffer that
 * decode lends in out_. Callbacks can't return an HRESULT, so trouble is left in damaged_ or in
 * the reader's error, which open and decode check once libFLAC returns.
 */
#include "formats/flac/flac_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kOggPageHeader = 27;

// Interleaves a frame's channels into little-endian samples of Width bytes,
// shifted up by shift; 8-bit WAVE PCM is unsigned.
template <uint32_t Width>
void interleave(const FLAC__int32* const buffer[], uint32_t frames, uint32_t channels,
                uint32_t shift, uint8_t* p) {
    // Each channel in turn, at its place in every frame.
    const uint32_t stride = Width * channels;
    for (uint32_t c = 0; c < channels; ++c) {
        const FLAC__int32* in = buffer[c];
        uint8_t* out = p + Width * c;
        for (uint32_t i = 0; i < frames; ++i, out += stride) {
            // The cast comes first because shifting an unsigned value is defined for negative
            // samples too. A 12-bit -1 with shift 4 becomes 0xFFFFFFF0, whose low two bytes read
            // as the 16-bit value -16.
            const auto sample = static_cast<uint32_t>(in[i]) << shift;
            if constexpr (Width == 1) {
                *out = static_cast<uint8_t>(sample + 0x80);
            } else if constexpr (Width == 2 && std::endian::native == std::endian::little) {
                const auto v = static_cast<uint16_t>(sample);
                std::memcpy(out, &v, 2);
            } else if constexpr (Width == 4 && std::endian::native == std::endian::little) {
                std::memcpy(out, &sample, 4);
            } else {
                // 24-bit samples have no integer type to copy from, and big-endian hosts need the
                // bytes reordered, so both go out low byte first.
                for (uint32_t b = 0; b < Width; ++b) {
                    out[b] = static_cast<uint8_t>(sample >> (8 * b));
                }
            }
        }
    }
}

}  // namespace

bool isOggFlac(const uint8_t* p, size_t size) {
    if (size < kOggPageHeader || std::memcmp(p, "OggS", 4) != 0) {
        return false;
    }
    // Byte 26 counts the segment table's entries, one byte each, and the first packet follows the
    // table. With one segment it starts at 28, so 33 bytes are needed; a table too long for size
    // gives false.
    const size_t packet = kOggPageHeader + p[26];
    return size >= packet + 5 && std::memcmp(p + packet,
                                             "\x7F"
                                             "FLAC",
                                             5) == 0;
}

// finish ends the stream before the decoder is deleted, and does nothing if decode has already
// finished it. reader_ and file_ are declared before decoder_, so they outlive it.
FlacDecoder::~FlacDecoder() {
    if (decoder_ != nullptr) {
        FLAC__stream_decoder_finish(decoder_.get());
    }
}

HRESULT FlacDecoder::open(const DualString& name, bool checkMd5) {
    file_ = std::make_unique<FileWrapper>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file_->valid()) {
        return file_->error();
    }
    info_.fileBytes = file_->size();
    uint8_t head[64] = {};
    const uint32_t got = file_->readAt(0, head, sizeof head);
    reader_ = std::make_unique<FileReader>(*file_, 0);
    decoder_.reset(FLAC__stream_decoder_new());
    if (decoder_ == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Has to come before init, as libFLAC refuses this setting on an initialised decoder.
    FLAC__stream_decoder_set_md5_checking(decoder_.get(), checkMd5);
    const bool ogg = isOggFlac(head, got);
    const auto init = ogg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
    if (init(decoder_.get(), readCallback, seekCallback, tellCallback, lengthCallback, eofCallback,
             writeCallback, metadataCallback, errorCallback,
             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return SX_E_BAD_INPUT;
    }
    // libFLAC can report an error to errorCallback and still succeed here, so the flags are
    // checked as well. haveInfo_ stays false when no usable STREAMINFO came.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_.get()) || !haveInfo_ ||
        damaged_) {
        return failed(reader_->error()) ? reader_->error() : SX_E_BAD_INPUT;
    }
    return S_OK;
}

HRESULT FlacDecoder::decode(PcmBuffer& out, bool* end) {
    *end = false;
    if (finished_) {
        *end = true;
        return S_OK;
    }
    // Lent for this one call. writeCallback treats audio that arrives while out_ is null as
    // damage, so nothing is written through a stale pointer.
    out_ = &out;
    const bool ok = FLAC__stream_decoder_process_single(decoder_.get()) != 0;
    out_ = nullptr;
    // Checked first, since a read error makes libFLAC fail too and would otherwise be reported as
    // bad input.
    if (failed(reader_->error())) {
        return reader_->error();
    }
    if (!ok || damaged_) {
        return SX_E_BAD_INPUT;
    }
    // The step that reaches the end may deliver no frame, so the last audio can come one call
    // before *end is set.
    if (FLAC__stream_decoder_get_state(decoder_.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        finished_ = true;
        *end = true;
        // The MD5 comparison, and a stream shorter than its STREAMINFO says.
        const bool whole = info_.samples == 0 || decoded_ == info_.samples;
        if (!FLAC__stream_decoder_finish(decoder_.get()) || !whole) {
            return SX_E_BAD_INPUT;
        }
    }
    return S_OK;
}

FLAC__StreamDecoderReadStatus FlacDecoder::readCallback(const FLAC__StreamDecoder*,
                                                        FLAC__byte* buffer, size_t* bytes,
                                                        void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    // The cap makes the count fit 32 bits; libFLAC accepts a short read and asks again.
    const auto asked = static_cast<uint32_t>(std::min<size_t>(*bytes, 1u << 30));
    *bytes = d->reader_->read(buffer, asked);
    if (failed(d->reader_->error())) {
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FlacDecoder::seekCallback(const FLAC__StreamDecoder*,
                                                        FLAC__uint64 offset, void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    return d->reader_->seek(static_cast<int64_t>(offset), SEEK_SET) < 0
               ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
               : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus FlacDecoder::tellCallback(const FLAC__StreamDecoder*,
                                                        FLAC__uint64* offset, void* self) {
    *offset = static_cast<FlacDecoder*>(self)->reader_->tell();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacDecoder::lengthCallback(const FLAC__StreamDecoder*,
                                                            FLAC__uint64* length, void* self) {
    *length = static_cast<FlacDecoder*>(self)->info_.fileBytes;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacDecoder::eofCallback(const FLAC__StreamDecoder*, void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    return d->reader_->tell() >= d->info_.fileBytes;
}

FLAC__StreamDecoderWriteStatus FlacDecoder::writeCallback(const FLAC__StreamDecoder*,
                                                          const FLAC__Frame* frame,
                                                          const FLAC__int32* const buffer[],
                                                          void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    const Info& info = d->info_;
    const uint32_t frames = frame->header.blocksize;
    // The PCM format is announced from info_ before any audio is decoded, so a frame of another
    // width or channel count can't join the same output.
    if (d->out_ == nullptr || frame->header.channels != info.channels ||
        frame->header.bits_per_sample != info.bits) {
        d->damaged_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // A 20-bit file has pcmBits 24, hence width 3 and shift 4: samples move to the top of their
    // container and the low bits are zero.
    const uint32_t width = info.pcmBits / 8;
    const uint32_t shift = info.pcmBits - info.bits;
    uint8_t* p = d->out_->reserve(frames * info.channels * width);
    if (p == nullptr) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    switch (width) {
        case 1:
            interleave<1>(buffer, frames, info.channels, shift, p);
            break;
        case 2:
            interleave<2>(buffer, frames, info.channels, shift, p);
            break;
        case 3:
            interleave<3>(buffer, frames, info.channels, shift, p);
            break;
        default:
            interleave<4>(buffer, frames, info.channels, shift, p);
            break;
    }
    d->out_->commit(frames * info.channels * width);
    d->decoded_ += frames;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacDecoder::metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                   void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) {
        return;
    }
    const FLAC__StreamMetadata_StreamInfo& s = metadata->data.stream_info;
    Info& info = d->info_;
    info.rate = s.sample_rate;
    info.channels = static_cast<uint16_t>(s.channels);
    info.bits = static_cast<uint16_t>(s.bits_per_sample);
    // Rounds up to whole bytes: 12 gives 19 / 8 * 8 = 16, and 16 stays 16.
    info.pcmBits = static_cast<uint16_t>((info.bits + 7) / 8 * 8);
    info.samples = s.total_samples;
    d->haveInfo_ = info.rate != 0 && info.channels != 0 && info.bits >= 4 && info.bits <= 32;
}

void FlacDecoder::errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                                void* self) {
    auto* d = static_cast<FlacDecoder*>(self);
    // Bytes after the last sample (a trailing tag) are no damage.
    if (d->info_.samples == 0 || d->decoded_ < d->info_.samples) {
        // libFLAC may resynchronise and carry on after an error, so the flag is what makes open or
        // decode fail. With an unknown length the end of the audio can't be told, and every error
        // counts.
        d->damaged_ = true;
    }
}
