// Appends little-endian values to a byte vector, and patches them later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/wmsdk/asf_guid.h"

// Writes into the caller's vector, which must outlive the writer; bytes already in it count toward
// size() and patch positions. For a length known only later, note size(), write a placeholder,
// append the rest, then patch at the noted position.
class ByteWriter {
  public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    size_t size() const { return out_.size(); }
    void u8(uint8_t value) { out_.push_back(value); }
    void u16(uint16_t value) { put(value, 2); }
    void u32(uint32_t value) { put(value, 4); }
    void u64(uint64_t value) { put(value, 8); }
    void guid(const AsfGuid& guid) { bytes(guid.bytes.data(), guid.bytes.size()); }
    // data must not point into the target vector, since insert may move its storage.
    void bytes(const uint8_t* data, size_t count) { out_.insert(out_.end(), data, data + count); }
    void bytes(const std::vector<uint8_t>& data) {
        out_.insert(out_.end(), data.begin(), data.end());
    }
    void zeros(size_t count) { out_.insert(out_.end(), count, 0); }
    // The text as UTF-16LE followed by a NUL unit.
    void utf16z(std::u16string_view text);
    // at + 4 must not exceed size(), as patching does not grow the vector.
    void patchU32(size_t at, uint32_t value) { patch(at, value, 4); }
    void patchU64(size_t at, uint64_t value) { patch(at, value, 8); }

  private:
    void put(uint64_t value, int count);
    void patch(size_t at, uint64_t value, int count);

    std::vector<uint8_t>& out_;
};
