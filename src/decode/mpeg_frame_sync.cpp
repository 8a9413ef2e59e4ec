/*
 * Queues incoming bytes in bytes_ and hands out frames as pointers into it, with head_ marking the
 * first byte not yet consumed. append() adds data, then next() is called until it returns false.
 * inStep_ carries the trust between calls: taking a frame sets it, dropping bytes clears it, and
 * running short of data leaves it as it was, so the same header is tried again after the next
 * append.
 */
#include "decode/mpeg_frame_sync.h"

#include <cstring>
#include <new>

#include "decode/mpeg_header.h"

MpegFrameSync::Shape MpegFrameSync::shapeOf(const uint8_t* header) {
    Shape s;
    s.version = mpeg::version(header);
    s.layer = mpeg::layer(header);
    s.sampleRateIndex = mpeg::sampleRateIndex(header);
    // Modes 0 to 2 count as the same, so a stream may switch between stereo and joint stereo. The
    // bit rate is left out too, since it can vary from frame to frame.
    s.mono = mpeg::channelMode(header) == 3;
    return s;
}

bool MpegFrameSync::same(const Shape& a, const Shape& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRateIndex == b.sampleRateIndex &&
           a.mono == b.mono;
}

bool MpegFrameSync::append(const uint8_t* data, uint32_t size) {
    if (size == 0) {
        return true;
    }
    try {
        // Consumed bytes are removed only here, which is why a frame from next() stays valid until
        // then.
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
        const Shape shape = shapeOf(h);
        // An in-step header of another shape is not refused outright: it takes the confirmation
        // path, and can become the new shape.
        if (!(inStep_ && (!haveShape_ || same(shape, shape_)))) {
            // Out of step: believe this header only when another one that
            // agrees with it follows the frame.
            if (avail < static_cast<size_t>(length) + 4) {
                return false;
            }
            const uint8_t* following = h + length;
            if (!mpeg::isFrameHeader(following) || !same(shapeOf(following), shape)) {
                // Only one byte goes, not the whole length, since a real header may lie inside the
                // false frame.
                drop(1);
                continue;
            }
        } else if (avail < length) {
            return false;
        }
        shape_ = shape;
        haveShape_ = true;
        inStep_ = true;
        *frame = h;
        *size = length;
        head_ += length;
        return true;
    }
}
