#include "formats/ogg/ogg_crc.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

// t[0] is the classic 256-entry table; t[k][b] is the checksum of byte b
// followed by k zero bytes, so sixteen bytes are folded in one step.
struct CrcTables {
    std::array<std::array<uint32_t, 256>, 16> t{};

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
    while (count >= 16) {
        const uint32_t w0 = crc ^ bigEndian32(data);
        const uint32_t w1 = bigEndian32(data + 4);
        const uint32_t w2 = bigEndian32(data + 8);
        const uint32_t w3 = bigEndian32(data + 12);
        crc = t[15][w0 >> 24] ^ t[14][(w0 >> 16) & 0xFF] ^ t[13][(w0 >> 8) & 0xFF] ^
              t[12][w0 & 0xFF] ^ t[11][w1 >> 24] ^ t[10][(w1 >> 16) & 0xFF] ^
              t[9][(w1 >> 8) & 0xFF] ^ t[8][w1 & 0xFF] ^ t[7][w2 >> 24] ^ t[6][(w2 >> 16) & 0xFF] ^
              t[5][(w2 >> 8) & 0xFF] ^ t[4][w2 & 0xFF] ^ t[3][w3 >> 24] ^ t[2][(w3 >> 16) & 0xFF] ^
              t[1][(w3 >> 8) & 0xFF] ^ t[0][w3 & 0xFF];
        data += 16;
        count -= 16;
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
    // Appending n zero bytes multiplies the remainder by x^(8n): one product
    // with x^(8 * 2^k) for every bit k of n.
    static const std::array<uint32_t, 64> kPowers = [] {
        std::array<uint32_t, 64> powers{};
        powers[0] = 0x100u;  // x^8
        for (size_t k = 1; k < powers.size(); ++k) {
            powers[k] = multiplyModulo(powers[k - 1], powers[k - 1]);
        }
        return powers;
    }();
    for (size_t k = 0; zeros != 0; ++k, zeros >>= 1) {
        if ((zeros & 1u) != 0) {
            crc = multiplyModulo(crc, kPowers[k]);
        }
    }
    return crc;
}
