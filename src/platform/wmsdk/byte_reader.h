// A bounded little-endian reader over a byte range. A read past the end
// fails the reader (ok() turns false) and yields zeros; nothing is ever read
// outside the range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wmsdk/asf_guid.h"

class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    const uint8_t* current() const { return data_ + pos_; }

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    AsfGuid guid();
    // The next count bytes, or null (and the reader failed) when fewer remain.
    const uint8_t* take(size_t count);
    bool skip(size_t count) { return take(count) != nullptr || count == 0; }
    // count bytes of UTF-16LE as utf16LeText reads them.
    std::u16string utf16(size_t count);

  private:
    bool need(size_t count);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The first length bytes (at most 8) as a little-endian number.
uint64_t littleEndianValue(const uint8_t* data, size_t length);
// size bytes of UTF-16LE, cut at the first NUL unit; an odd last byte is
// ignored.
std::u16string utf16LeText(const uint8_t* data, size_t size);
