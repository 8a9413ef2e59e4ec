/*
 * Checks how WaveFormatInfo::describe turns the raw bytes of a format record into a tag, a sample
 * kind and a size of extra data, including records that are cut short, extensible or unreadable.
 */
#include "platform/acm/wave_format_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "util/wave_header.h"

namespace {

TEST(WaveFormatInfo, Describes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t tag;
        SampleKind kind;
        uint32_t extraSize;
    };
    // Lays out the 18-byte record and the extra bytes, then cuts or zero-fills to size. That is
    // how the 14-byte and 16-byte records lose their last fields.
    auto bytes = [](const WAVEFORMATEX& f, size_t size, std::vector<uint8_t> extra = {}) {
        std::vector<uint8_t> out(18);
        std::memcpy(out.data(), &f, 18);
        out.resize(18 + extra.size());
        if (!extra.empty()) {
            std::memcpy(out.data() + 18, extra.data(), extra.size());
        }
        out.resize(size);
        return out;
    };
    // The extension holds the valid bits, the channel mask and, from offset 6, a GUID whose first
    // two bytes are the real tag, here 1 for PCM.
    std::vector<uint8_t> ext(22, 0);
    putLe16(ext.data(), 24);
    putLe32(ext.data() + 2, 0x3F);
    const uint8_t guid[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(ext.data() + 6, guid, 16);
    std::vector<uint8_t> badGuid = ext;
    // Offset 20 is byte 14 of the GUID. The tag in its first bytes stays 1, so the result of 0
    // shows that the rest is compared too.
    badGuid[20] = 0x70;
    const Case cases[] = {
        {"PCM", bytes(makePcmFormat(44100, 16, 2), 18), 1, SampleKind::S16, 0},
        {"a 16-byte PCM record", bytes(makePcmFormat(8000, 8, 1), 16), 1, SampleKind::U8, 0},
        {"a 14-byte record: no sample size", bytes(makePcmFormat(8000, 16, 1), 14), 1,
         SampleKind::None, 0},
        {"float 64", bytes({3, 1, 8000, 64000, 8, 64, 0}, 18), 3, SampleKind::F64, 0},
        {"float of 24 bits is nothing", bytes({3, 1, 8000, 24000, 3, 24, 0}, 18), 3,
         SampleKind::None, 0},
        {"extensible PCM", bytes({0xFFFE, 6, 48000, 864000, 18, 24, 22}, 40, ext), 1,
         SampleKind::S24, 0},
        {"extensible with another GUID", bytes({0xFFFE, 6, 48000, 864000, 18, 24, 22}, 40, badGuid),
         0, SampleKind::None, 0},
        {"cbSize past the record is cut", bytes({2, 1, 8000, 4096, 256, 4, 32}, 22, {1, 2, 3, 4}),
         2, SampleKind::None, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WaveFormatInfo info = WaveFormatInfo::describe(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(info.tag, c.tag);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.extraSize, c.extraSize);
    }
    EXPECT_EQ(WaveFormatInfo::describe(nullptr, 18).tag, 0);
    // 14 bytes are still described above, and 13 are one too few. The fill value of 1 would show
    // up as a nonzero tag if the record were read anyway.
    const std::vector<uint8_t> shortRecord(13, 1);
    EXPECT_EQ(WaveFormatInfo::describe(shortRecord.data(), shortRecord.size()).tag, 0);
}

}  // namespace
