#include "util/file_reader.h"

#include <algorithm>
#include <cstring>

FileReader::FileReader(FileWrapper& file, uint32_t bufferSize)
    : file_(file), buffer_(std::max<uint32_t>(bufferSize, 1)) {}

uint32_t FileReader::read(void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (start_ == end_) {
            if (exhausted_) {
                error_ = pendingError_;
                break;
            }
            const uint32_t size = static_cast<uint32_t>(buffer_.size());
            const uint32_t left = count - done;
            if (left >= size) {
                // A block as large as the buffer goes straight to the caller.
                const uint32_t got = file_.read(out + done, left);
                done += got;
                if (got < left) {
                    exhausted_ = true;
                    pendingError_ = file_.error();
                    error_ = pendingError_;
                }
                break;
            }
            start_ = 0;
            end_ = file_.read(buffer_.data(), size);
            if (end_ < size) {
                // The end of the file, or an error, which is told once the
                // bytes before it were given out.
                exhausted_ = true;
                pendingError_ = file_.error();
            }
            continue;
        }
        const uint32_t n = std::min(count - done, end_ - start_);
        std::memcpy(out + done, buffer_.data() + start_, n);
        start_ += n;
        done += n;
    }
    return done;
}
