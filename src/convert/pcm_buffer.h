// The growable byte buffer through which stages hand data to each other.
#pragma once

#include <cstdint>

class PcmBuffer {
  public:
    PcmBuffer() = default;
    ~PcmBuffer();
    // A copy is a new buffer holding the other's bytes.
    PcmBuffer(const PcmBuffer& other);
    PcmBuffer& operator=(const PcmBuffer& other);

    // Makes room for n more bytes and returns the address just past the held
    // bytes, or null when the memory could not be had. When n exceeds the free
    // room the capacity grows by exactly n. Pointers into the buffer stay
    // valid only until the next reserve.
    uint8_t* reserve(uint32_t n);
    // Counts n bytes written at the address reserve returned.
    void commit(uint32_t n) { size_ += n; }
    // Reserves, copies and commits; false when the memory could not be had.
    bool append(const void* source, uint32_t n);
    // Removes the first n bytes (n <= size); the rest moves to the front.
    void consume(uint32_t n);
    void clear() { size_ = 0; }
    // Exchanges the bytes and the room of the two buffers.
    void swap(PcmBuffer& other);

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }

  private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};
