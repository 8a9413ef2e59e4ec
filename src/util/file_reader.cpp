/*
 * Serves reads from a buffer filled at position_, or straight into the caller's memory for large
 * blocks. seek and readAt only move position_, and the next read finds out whether the buffer
 * still covers it. A short read of the file sets end_ and endError_, which read reports only once
 * it reaches that point.
 */
#include "util/file_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

FileReader::FileReader(FileWrapper& file, uint64_t offset, uint32_t bufferSize)
    : file_(file), bufferSize_(std::max<uint32_t>(bufferSize, 1)), position_(offset) {}

uint32_t FileReader::read(void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + held_) {
            const auto within = static_cast<uint32_t>(position_ - bufferStart_);
            const uint32_t n = std::min(count - done, held_ - within);
            std::memcpy(out + done, buffer_.data() + within, n);
            position_ += n;
            done += n;
            continue;
        }
        // Once end_ is known, a read at or past it stops here without asking the file again.
        if (position_ >= end_) {
            error_ = endError_;
            break;
        }
        const uint32_t left = count - done;
        // With a 65536-byte buffer that held the first 4096 bytes of a 100000-byte request, the
        // other 95904 are read directly.
        if (left >= bufferSize_) {
            const uint32_t got = file_.readAt(position_, out + done, left);
            position_ += got;
            done += got;
            if (got < left) {
                end_ = position_;
                endError_ = file_.error();
                error_ = endError_;
            }
            break;
        }
        if (!refill()) {
            error_ = endError_;
            break;
        }
    }
    return done;
}

bool FileReader::refill() {
    const uint32_t size = bufferSize_;
    buffer_.resize(size);
    bufferStart_ = position_;
    held_ = file_.readAt(position_, buffer_.data(), size);
    // A refill at 65536 that gets 100 bytes sets end_ to 65636.
    if (held_ < size) {
        // Told once the bytes before it were given out.
        end_ = position_ + held_;
        endError_ = file_.error();
    }
    return held_ > 0;
}

uint32_t FileReader::readAt(uint64_t offset, void* buffer, uint32_t count) {
    position_ = offset;
    return read(buffer, count);
}

int64_t FileReader::seek(int64_t offset, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(position_);
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(file_.size());
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // At position 10, SEEK_CUR with -11 is refused, as -11 < -10. A position past the end is
    // accepted.
    if (offset < -base) {
        return -1;
    }
    position_ = static_cast<uint64_t>(base + offset);
    return static_cast<int64_t>(position_);
}
