#include "formats/mp3/mpeg_frame_sync.h"

#include <cstring>
#include <new>

#include "formats/mp3/mpeg_header.h"

bool MpegFrameSync::append(const uint8_t* data, uint32_t size) {
    if (size == 0) {
        return true;
    }
    try {
        if (head_ > 0) {
            // What is left is less than a frame or two; move it to the front.
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        bytes_.insert(bytes_.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void MpegFrameSync::drop(uint32_t n) {
    head_ += n;
    skipped_ += n;
    inStep_ = false;
}

bool MpegFrameSync::next(const uint8_t** frame, uint32_t* size) {
    for (;;) {
        const size_t avail = bytes_.size() - head_;
        if (avail < 4) {
            return false;
        }
        const uint8_t* h = bytes_.data() + head_;
        if (!mpeg::isFrameHeader(h)) {
            // A header starts with 0xFF: skip straight to the next one.
            const void* ff = std::memchr(h + 1, 0xFF, avail - 1);
            drop(ff == nullptr ? static_cast<uint32_t>(avail)
                               : static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - h));
            continue;
        }
        const uint32_t length = mpeg::frameLength(h);
        if (inStep_ && haveHeader_ && mpeg::sameStream(h, header_)) {
            if (avail < length) {
                return false;
            }
        } else {
            // At the start, after dropped bytes and where the stream changes,
            // a frame is believed only when a run of agreeing frames starts
            // there, so stray sync bits in tags, damage or other data are
            // never decoded.
            const mpeg::StreamStart start = mpeg::streamStartsAt(h, avail, end_);
            if (start == mpeg::StreamStart::NeedMore) {
                return false;
            }
            if (start == mpeg::StreamStart::No) {
                drop(1);
                continue;
            }
        }
        std::memcpy(header_, h, 4);
        haveHeader_ = true;
        inStep_ = true;
        *frame = h;
        *size = length;
        head_ += length;
        return true;
    }
}
