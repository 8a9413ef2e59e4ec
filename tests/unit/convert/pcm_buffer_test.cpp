/*
 * Checks the growth, consumption and copying of a byte buffer whose sizes are 32-bit. Callers
 * reserve room, write at the returned pointer and commit what they wrote; append does this in one
 * call, and consume drops bytes from the front.
 */
#include "convert/pcm_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PcmBuffer, GrowsByExactlyTheRequest) {
    struct Step {
        uint32_t held;  // bytes committed before the reserve
        uint32_t reserve;
        uint32_t capacity;  // afterwards
    };
    // Each step commits up to `held` bytes, then reserves.
    const Step steps[] = {
        {0, 100, 100},    // empty buffer: exactly n
        {100, 100, 200},  // full: grows by n, not by the shortfall
        {120, 50, 200},   // fits: unchanged
        {200, 1, 201},
    };
    PcmBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    for (const Step& s : steps) {
        if (buffer.size() < s.held) {
            // Reaching 120 from 100 needs 20 bytes, which fit in the capacity of 200, so this
            // refill does not disturb the capacities in the table.
            buffer.reserve(s.held - buffer.size());
            buffer.commit(s.held - buffer.size());
        }
        ASSERT_EQ(buffer.size(), s.held);
        const uint32_t before = buffer.capacity();
        uint8_t* at = buffer.reserve(s.reserve);
        ASSERT_NE(at, nullptr);
        // The returned pointer is the first byte after the committed ones.
        EXPECT_EQ(at, buffer.data() + buffer.size());
        EXPECT_EQ(buffer.capacity(), s.capacity) << "from " << before;
    }
}

TEST(PcmBuffer, ConsumeMovesTheRestToTheFront) {
    PcmBuffer buffer;
    const char text[] = "0123456789";
    ASSERT_TRUE(buffer.append(text, 10));
    buffer.consume(4);
    ASSERT_EQ(buffer.size(), 6u);
    EXPECT_EQ(std::memcmp(buffer.data(), "456789", 6), 0);
    buffer.consume(6);
    EXPECT_EQ(buffer.size(), 0u);
    // Consuming everything empties the buffer but keeps its memory.
    EXPECT_EQ(buffer.capacity(), 10u);
}

TEST(PcmBuffer, CopyHoldsTheBytesOnly) {
    PcmBuffer buffer;
    buffer.reserve(1000);
    ASSERT_TRUE(buffer.append("abc", 3));
    PcmBuffer copy(buffer);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(std::memcmp(copy.data(), "abc", 3), 0);
    PcmBuffer assigned;
    assigned.append("zzzzzz", 6);
    assigned = buffer;
    EXPECT_EQ(assigned.size(), 3u);
    EXPECT_EQ(std::memcmp(assigned.data(), "abc", 3), 0);
}

TEST(PcmBuffer, RefusesGrowthBeyondFourGigabytes) {
    PcmBuffer buffer;
    ASSERT_NE(buffer.reserve(16), nullptr);
    // Growth adds to the capacity: 16 + 4294967295 does not fit in 32 bits. The buffer stays as it
    // was.
    EXPECT_EQ(buffer.reserve(UINT32_MAX), nullptr);
    EXPECT_EQ(buffer.capacity(), 16u);
    // Must fail before copying, since the source holds far fewer bytes than the length says.
    EXPECT_FALSE(buffer.append(buffer.data(), UINT32_MAX));
}

}  // namespace
