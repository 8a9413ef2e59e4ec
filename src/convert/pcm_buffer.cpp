/*
 * Manages one realloc-grown block whose held bytes start at its front. Writers call reserve, fill
 * the space and commit the count; readers take from the front and consume, which keeps the
 * capacity for reuse.
 */
#include "convert/pcm_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

PcmBuffer::~PcmBuffer() {
    std::free(data_);
}

PcmBuffer::PcmBuffer(const PcmBuffer& other) {
    append(other.data_, other.size_);
}

PcmBuffer& PcmBuffer::operator=(const PcmBuffer& other) {
    if (this != &other) {
        size_ = 0;
        append(other.data_, other.size_);
    }
    return *this;
}

uint8_t* PcmBuffer::reserve(uint32_t n) {
    if (n > capacity_ - size_) {
        // Growth adds n to the capacity, not to the size: with capacity 100, size 80 and n 30 the
        // block becomes 130. The 64-bit sum catches totals beyond uint32_t.
        const uint64_t grown = static_cast<uint64_t>(capacity_) + n;
        if (grown > UINT32_MAX) {
            return nullptr;
        }
        // Kept apart from data_ because a failed realloc leaves the old block allocated.
        auto* moved = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(grown)));
        if (moved == nullptr) {
            return nullptr;
        }
        data_ = moved;
        capacity_ = static_cast<uint32_t>(grown);
    }
    return data_ == nullptr ? nullptr : data_ + size_;
}

bool PcmBuffer::append(const void* source, uint32_t n) {
    if (n == 0) {
        return true;
    }
    uint8_t* at = reserve(n);
    if (at == nullptr) {
        return false;
    }
    std::memcpy(at, source, n);
    commit(n);
    return true;
}

void PcmBuffer::consume(uint32_t n) {
    if (n >= size_) {
        size_ = 0;
        return;
    }
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
}

void PcmBuffer::swap(PcmBuffer& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}
