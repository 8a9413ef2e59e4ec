// Byte runs that the MP3 input tests build odd files from.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sxtest {

// An ID3v2.4 tag header that declares size bytes after it (synchsafe),
// followed by body.
inline std::vector<uint8_t> id3v2Tag(uint32_t size, const std::string& body = std::string()) {
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) {
        tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    }
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// The parts one after another.
inline std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// count bytes of a fixed pseudo-random run that starts from seed.
inline std::vector<uint8_t> garbage(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

}  // namespace sxtest
