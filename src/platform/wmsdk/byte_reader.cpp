/*
 * Decodes little-endian numbers, GUIDs and UTF-16 text from a byte range. The typed reads get
 * their bytes through take, which asks need first and then moves the position, so one check guards
 * them all. A failed check latches ok_ to false: the position stays put and later reads yield
 * zeros, so a caller can make a run of reads and test ok() once at the end.
 */
#include "platform/wmsdk/byte_reader.h"

bool ByteReader::need(size_t count) {
    // Written as count <= size - pos so that no sum can wrap.
    if (!ok_ || count > size_ - pos_) {
        ok_ = false;
        return false;
    }
    return true;
}

const uint8_t* ByteReader::take(size_t count) {
    if (!need(count)) {
        return nullptr;
    }
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
}

uint8_t ByteReader::u8() {
    const uint8_t* p = take(1);
    return p != nullptr ? p[0] : 0;
}

uint16_t ByteReader::u16() {
    const uint8_t* p = take(2);
    return p != nullptr ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

uint32_t ByteReader::u32() {
    const uint8_t* p = take(4);
    if (p == nullptr) {
        return 0;
    }
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t ByteReader::u64() {
    const uint64_t low = u32();
    const uint64_t high = u32();
    // With 4 to 7 bytes left, the low half is read before the high one fails; testing ok_ keeps
    // that half from passing as the value.
    return ok_ ? low | (high << 32) : 0;
}

AsfGuid ByteReader::guid() {
    const uint8_t* p = take(16);
    return p != nullptr ? AsfGuid::from(p) : AsfGuid{};
}

std::u16string ByteReader::utf16(size_t count) {
    const uint8_t* p = take(count);
    return p != nullptr ? utf16LeText(p, count) : std::u16string();
}

uint64_t littleEndianValue(const uint8_t* data, size_t length) {
    uint64_t value = 0;
    for (size_t i = 0; i < length && i < 8; ++i) {
        // Byte i lands at bit 8 * i, so the bytes 34 12 give 0x1234; the bound of 8 keeps the
        // shift below 64.
        value |= static_cast<uint64_t>(data[i]) << (8 * i);
    }
    return value;
}

std::u16string utf16LeText(const uint8_t* data, size_t size) {
    std::u16string text;
    // Written as i + 1 < size because size - 1 would wrap for an empty range.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}
