/*
 * Stores the low count bytes of a value, least significant first: put appends them, while patch
 * overwrites bytes that must already exist.
 */
#include "platform/wmsdk/byte_writer.h"

void ByteWriter::put(uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void ByteWriter::patch(size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        out_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void ByteWriter::utf16z(std::u16string_view text) {
    for (const char16_t unit : text) {
        put(unit, 2);
    }
    put(0, 2);
}
