// Page headers and the laying out of packets on new pages, checked with libogg.
#include "formats/ogg/ogg_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ogg_fixture.h"
#include "test_support.h"

namespace {

using oggfixture::Bytes;

// Bytes that rise by 7 and wrap at 256: filled(3, 250) gives 250, 1, 8. As 7 is odd, the pattern
// repeats only after 256 bytes, so pieces of 255 that are lost or swapped show up in a comparison.
Bytes filled(size_t size, uint8_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return out;
}

TEST(OggPage, ReproducesTheChecksumOfEveryPageOggencWrote) {
    const auto file = sxtest::readFile(oggfixture::toneOgg());
    const auto pages = oggfixture::pages(file);
    ASSERT_GT(pages.size(), 3u);
    for (const auto& page : pages) {
        // The checksum is stored low byte first in bytes 22 to 25. The page is handed over with
        // these bytes still filled in, so oggPageChecksum has to count them as zero to arrive at
        // the same value.
        const uint32_t stored = static_cast<uint32_t>(page.bytes[22]) |
                                (static_cast<uint32_t>(page.bytes[23]) << 8) |
                                (static_cast<uint32_t>(page.bytes[24]) << 16) |
                                (static_cast<uint32_t>(page.bytes[25]) << 24);
        EXPECT_EQ(oggPageChecksum(page.bytes.data(), page.bytes.size()), stored)
            << "page " << page.sequence;
    }
}

TEST(OggPage, LaysPacketsOutAsLiboggReadsThem) {
    // Sizes at the lacing edges: empty, 254/255/510 (a closing 0), one that
    // fills a page's 255 segments exactly, and one spanning three pages.
    const std::vector<size_t> sizes = {0, 254, 255, 510, 3, 255 * 254, 140000, 1};
    std::vector<Bytes> data;
    std::vector<OggPacketRef> refs;
    for (size_t i = 0; i < sizes.size(); ++i) {
        data.push_back(filled(sizes[i], static_cast<uint8_t>(i)));
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Each reference points into data, which must stay alive and unchanged until the pages are
        // laid out. The granules run from 1000 to 1007, one for each packet.
        refs.push_back({data[i].data(), data[i].size(), 1000 + i});
    }
    uint32_t count = 0;
    const Bytes file = layOutOggPages(refs, 0xABCD, 5, kOggLast, &count);

    EXPECT_EQ(oggfixture::packets(file), data);
    const auto pages = oggfixture::pages(file);
    ASSERT_EQ(pages.size(), count);
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& page = pages[i];
        EXPECT_EQ(page.serial, 0xABCDu);
        EXPECT_EQ(page.sequence, 5 + i);
        EXPECT_LE(page.segments, 255u);
        // The last lacing value of a page is at 26 + segments, byte 29 for three segments. If it
        // is 255, the packet goes on and the next page must carry the continued flag.
        const bool continued = i > 0 && pages[i - 1].bytes[26 + pages[i - 1].segments] == 255;
        EXPECT_EQ((page.flags & kOggContinued) != 0, continued) << i;
        EXPECT_EQ((page.flags & kOggLast) != 0, i + 1 == pages.size()) << i;
        EXPECT_EQ(page.flags & kOggFirst, 0);
        // Pages on which no packet ends carry -1.
        bool anyEnds = false;
        for (uint32_t s = 0; s < page.segments; ++s) {
            // A lacing value below 255 ends a packet, and 0 counts too.
            anyEnds = anyEnds || page.bytes[27 + s] < 255;
        }
        if (!anyEnds) {
            EXPECT_EQ(page.granule, -1) << i;
        } else {
            EXPECT_GE(page.granule, 1000) << i;
        }
    }
    EXPECT_EQ(pages.back().granule, 1000 + static_cast<int64_t>(sizes.size()) - 1);
}

TEST(OggPage, AnExactMultipleOf255EndsWithAZeroSegment) {
    const Bytes packet = filled(255, 1);
    uint32_t count = 0;
    const Bytes file = layOutOggPages({{packet.data(), packet.size(), 0}}, 1, 1, 0, &count);
    ASSERT_EQ(count, 1u);
    // Guards the reads of bytes 26 to 28 below.
    ASSERT_GE(file.size(), 29u);
    EXPECT_EQ(file[26], 2);
    EXPECT_EQ(file[27], 255);
    EXPECT_EQ(file[28], 0);
}

TEST(OggPage, ParsesOnlyWholeHeaders) {
    const Bytes packet = filled(600, 3);
    uint32_t count = 0;
    // 600 bytes are laced as 255, 255, 90: three segments and a page of 27 + 3 + 600 = 630 bytes.
    // The last value is below 255, so the page does not end open.
    const Bytes page = layOutOggPages({{packet.data(), packet.size(), 77}}, 9, 4, 0, &count);
    OggPageHeader header;
    ASSERT_TRUE(parseOggPageHeader(page.data(), page.size(), &header));
    EXPECT_EQ(header.serial, 9u);
    EXPECT_EQ(header.sequence, 4u);
    EXPECT_EQ(header.granule, 77u);
    EXPECT_EQ(header.segments, 3);
    EXPECT_EQ(header.bodySize, 600u);
    EXPECT_EQ(header.pageSize(), page.size());
    EXPECT_FALSE(header.endsOpen());

    // The fixed part takes 27 bytes, so 26 are one too few; 29 hold it but only two of the three
    // lacing values.
    EXPECT_FALSE(parseOggPageHeader(page.data(), 26, &header));
    EXPECT_FALSE(parseOggPageHeader(page.data(), 29, &header)) << "lacing table cut";
    Bytes bad = page;
    bad[3] = 'T';
    EXPECT_FALSE(parseOggPageHeader(bad.data(), bad.size(), &header));
    bad = page;
    bad[4] = 1;
    EXPECT_FALSE(parseOggPageHeader(bad.data(), bad.size(), &header)) << "version 1";

    sxtest::TempDir dir;
    const std::string path = dir.file("page");
    // The header and the lacing table are still whole here. Only a comparison with the file's
    // length can show that the body lacks a byte.
    Bytes cut(page.begin(), page.end() - 1);
    sxtest::writeFile(path, cut);
    FileWrapper file(DualString(path.c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    EXPECT_FALSE(readOggPageHeader(file, 0, &header)) << "body past the end";
    EXPECT_FALSE(readOggPageHeader(file, 1u << 20, &header));
}

}  // namespace
