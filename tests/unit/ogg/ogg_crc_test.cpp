// The Ogg page checksum against a bitwise reference and against real pages.
#include "formats/ogg/ogg_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ogg_fixture.h"
#include "test_support.h"

namespace {

// Works from the top bit down, starting at zero and with no final inversion, so its result
// compares directly with oggCrcUpdate(0, ...).
uint32_t bitwise(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

TEST(OggCrc, KnownValue) {
    const std::string text = "123456789";
    // CRC-32/POSIX without its final inversion.
    EXPECT_EQ(oggCrcUpdate(0, reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              0x765E7680u ^ 0xFFFFFFFFu);
}

TEST(OggCrc, MatchesTheBitwiseFormInPiecesOfAnySize) {
    // The fixed seed gives the same bytes on each run, so a failing size can be reproduced.
    std::mt19937 random(7);
    std::vector<uint8_t> data(5000);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(random());
    }
    for (const size_t size :
         {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 255u, 4999u, 5000u}) {
        const uint32_t whole = oggCrcUpdate(0, data.data(), size);
        EXPECT_EQ(whole, bitwise(data.data(), size)) << size;
        // The split falls at a third: 5000 becomes 1666 and 3334 bytes, while sizes 0 and 1 make
        // the first piece empty. The first result is the second call's starting value.
        const size_t half = size / 3;
        EXPECT_EQ(oggCrcUpdate(oggCrcUpdate(0, data.data(), half), data.data() + half, size - half),
                  whole)
            << size;
    }
}

TEST(OggCrc, AppendingZerosEqualsRunningOverThem) {
    const uint8_t message[4] = {0x12, 0x34, 0x56, 0x78};
    const uint32_t crc = oggCrcUpdate(0, message, 4);
    for (const uint64_t zeros : {0u, 1u, 3u, 8u, 255u, 4096u, 65303u}) {
        const std::vector<uint8_t> padding(zeros, 0);
        EXPECT_EQ(oggCrcAppendZeros(crc, zeros), oggCrcUpdate(crc, padding.data(), zeros)) << zeros;
    }
}

TEST(OggCrc, ReproducesTheChecksumOfEveryPageOggencWrote) {
    const auto file = sxtest::readFile(oggfixture::toneOgg());
    const auto pages = oggfixture::pages(file);
    // Guards against a vacuous pass: with few or no pages the loop would prove little.
    ASSERT_GT(pages.size(), 3u);
    for (const auto& page : pages) {
        // The page header stores its checksum little-endian in bytes 22 to 25. The whole page,
        // stored checksum included, goes to oggPageChecksum, so a match needs those four bytes
        // counted as zero.
        const uint32_t stored = static_cast<uint32_t>(page.bytes[22]) |
                                (static_cast<uint32_t>(page.bytes[23]) << 8) |
                                (static_cast<uint32_t>(page.bytes[24]) << 16) |
                                (static_cast<uint32_t>(page.bytes[25]) << 24);
        EXPECT_EQ(oggPageChecksum(page.bytes.data(), page.bytes.size()), stored)
            << "page " << page.sequence;
    }
}

}  // namespace
