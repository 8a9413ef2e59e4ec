#include "tags/ogg_crc.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

// tables[0] is the classic 256-entry table; tables[k][b] is the checksum of
// byte b followed by k zero bytes, so eight bytes are folded in one step.
struct CrcTables {
    std::array<std::array<uint32_t, 256>, 8> t{};

    constexpr CrcTables() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t r = b << 24;
            for (int bit = 0; bit < 8; ++bit) {
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ kPolynomial : r << 1;
            }
            t[0][b] = r;
        }
        for (size_t k = 1; k < t.size(); ++k) {
            for (uint32_t b = 0; b < 256; ++b) {
                const uint32_t prev = t[k - 1][b];
                t[k][b] = (prev << 8) ^ t[0][prev >> 24];
            }
        }
    }
};

constexpr CrcTables kTables;

uint32_t bigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// a * b modulo the generator, both read as polynomials of degree below 32.
uint32_t multiplyModulo(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int bit = 31; bit >= 0; --bit) {
        r = (r & 0x80000000u) != 0 ? (r << 1) ^ kPolynomial : r << 1;
        if (((b >> bit) & 1u) != 0) {
            r ^= a;
        }
    }
    return r;
}

}  // namespace

uint32_t oggCrcUpdate(uint32_t crc, const uint8_t* data, size_t count) {
    const auto& t = kTables.t;
    while (count >= 8) {
        const uint32_t high = crc ^ bigEndian32(data);
        const uint32_t low = bigEndian32(data + 4);
        crc = t[7][high >> 24] ^ t[6][(high >> 16) & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^
              t[4][high & 0xFF] ^ t[3][low >> 24] ^ t[2][(low >> 16) & 0xFF] ^
              t[1][(low >> 8) & 0xFF] ^ t[0][low & 0xFF];
        data += 8;
        count -= 8;
    }
    while (count-- > 0) {
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ *data++];
    }
    return crc;
}

uint32_t oggPageChecksum(const uint8_t* page, size_t size) {
    static const uint8_t kZero[4] = {};
    if (size < 26) {
        return oggCrcUpdate(0, page, size);
    }
    uint32_t crc = oggCrcUpdate(0, page, 22);
    crc = oggCrcUpdate(crc, kZero, 4);
    return oggCrcUpdate(crc, page + 26, size - 26);
}

uint32_t oggCrcAppendZeros(uint32_t crc, uint64_t zeros) {
    // Appending n zero bytes multiplies the remainder by x^(8n): square and
    // multiply over the bits of n, starting from x^8.
    uint32_t power = 0x100u;
    while (zeros != 0) {
        if ((zeros & 1u) != 0) {
            crc = multiplyModulo(crc, power);
        }
        power = multiplyModulo(power, power);
        zeros >>= 1;
    }
    return crc;
}
