/*
 * Builds and inspects the Ogg files that the tests use. Reading goes through forEachPage, which
 * hands libogg's pages to a callback; splitOgg, pages and packets differ in what they copy out of
 * them. toneWith chains the whole path: it reads the cached tone, splits it, swaps the comment
 * packet and assembles the file again. Structural surprises are reported as test failures inside
 * the helpers, which then carry on or return what they have, so a caller may receive partial
 * results.
 */
#include "ogg_fixture.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <cstring>

#include "test_support.h"

namespace oggfixture {

namespace {

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void putLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void append(Bytes& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Feeds the file to libogg; calls onPage for every page found.
template <typename OnPage>
void forEachPage(const Bytes& file, size_t skip, OnPage onPage) {
    // The whole input goes into one libogg buffer. The page given to onPage points into that
    // buffer, which is freed at the end, so callbacks must copy what they keep.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    const size_t size = file.size() - std::min(skip, file.size());
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(size));
    std::memcpy(buffer, file.data() + skip, size);
    ogg_sync_wrote(&sync, static_cast<long>(size));
    uint64_t offset = skip;
    for (;;) {
        ogg_page page;
        // A positive result is the size of a page with a good checksum, a negative one the number
        // of bytes skipped in search of one, and zero means that no further complete page is
        // available.
        const long got = ogg_sync_pageseek(&sync, &page);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            ADD_FAILURE() << "no valid page at offset " << offset;
            offset += static_cast<uint64_t>(-got);
            continue;
        }
        onPage(offset, page);
        offset += static_cast<uint64_t>(got);
    }
    // A page cut off at the end also yields zero above, leaving offset short of the file size, so
    // truncation fails here.
    EXPECT_EQ(offset, file.size()) << "bytes after the last page";
    ogg_sync_clear(&sync);
}

}  // namespace

const std::string& toneOgg() {
    // Made once per test process, in its own folder, and renamed into place
    // complete.
    static const std::string path = [] {
        const std::string target = sxtest::processFixtureDir().file("ogg_tags_tone4.ogg");
        const std::string own = target + ".part";
        sxtest::makeTone(own + ".wav", 44100, 2, 16, 4.0);
        sxtest::mustRun("oggenc -Q -q 3 -o " + sxtest::quote(own) + " " +
                        sxtest::quote(own + ".wav"));
        std::remove((own + ".wav").c_str());
        std::rename(own.c_str(), target.c_str());
        return target;
    }();
    return path;
}

// The first three packets are taken through libogg; pages after the one that completes the third
// are copied raw. Anything behind the setup packet on its own page would be lost, so this relies
// on audio starting on a fresh page, as Vorbis requires.
OggParts splitOgg(const Bytes& file) {
    OggParts parts;
    ogg_stream_state stream;
    bool started = false;
    int headers = 0;
    forEachPage(file, 0, [&](uint64_t, ogg_page& page) {
        if (!started) {
            parts.serial = static_cast<uint32_t>(ogg_page_serialno(&page));
            ogg_stream_init(&stream, static_cast<int>(parts.serial));
            started = true;
        }
        if (headers == 3) {
            Bytes raw;
            append(raw, page);
            parts.audioPages.push_back(raw);
            return;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        // Stopping at three matters as much as the packet supply: a fourth packet would otherwise
        // overwrite the setup.
        while (headers < 3 && ogg_stream_packetout(&stream, &packet) == 1) {
            Bytes& target = headers == 0   ? parts.identification
                            : headers == 1 ? parts.comment
                                           : parts.setup;
            target.assign(packet.packet, packet.packet + packet.bytes);
            ++headers;
        }
    });
    // Without a single page the stream was never initialised and must not be cleared.
    if (started) {
        ogg_stream_clear(&stream);
    }
    EXPECT_EQ(headers, 3);
    return parts;
}

Bytes assembleOgg(const OggParts& parts, Layout layout) {
    Bytes out;
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(parts.serial));
    auto packetIn = [&](const Bytes& data, bool first) {
        ogg_packet packet{};
        // ogg_packet has a non-const pointer, but libogg only copies the bytes into its own stream
        // storage.
        packet.packet = const_cast<unsigned char*>(data.data());
        packet.bytes = static_cast<long>(data.size());
        packet.b_o_s = first ? 1 : 0;
        packet.granulepos = 0;
        ogg_stream_packetin(&stream, &packet);
    };
    auto flush = [&] {
        ogg_page page;
        // One call gives one page, so a large packet needs several; the loop ends when nothing is
        // pending.
        while (ogg_stream_flush(&stream, &page) != 0) {
            append(out, page);
        }
    };
    packetIn(parts.identification, true);
    // Vorbis wants the identification packet alone on the first page. That page is 27 + 1 + 30 =
    // 58 bytes long, which tests use as the second page's offset.
    flush();
    packetIn(parts.comment, false);
    if (layout == Layout::SetupApart) {
        flush();
    }
    packetIn(parts.setup, false);
    flush();
    // The number libogg would give the next page. If comment and setup fit on page 1, the first
    // audio page becomes 2; a longer comment pushes it up.
    long sequence = stream.pageno;
    ogg_stream_clear(&stream);
    for (const Bytes& raw : parts.audioPages) {
        Bytes copy = raw;
        ogg_page page;
        page.header = copy.data();
        // The fixed header is 27 bytes, and byte 26 counts the segment table entries that follow
        // it.
        page.header_len = 27 + copy[26];
        page.body = copy.data() + page.header_len;
        page.body_len = static_cast<long>(copy.size()) - page.header_len;
        // The sequence number is little-endian in bytes 18 to 21. It must be written before the
        // checksum is set, because the checksum covers it.
        for (int i = 0; i < 4; ++i) {
            copy[18 + i] = static_cast<uint8_t>(static_cast<uint32_t>(sequence) >> (8 * i));
        }
        ++sequence;
        ogg_page_checksum_set(&page);
        out.insert(out.end(), copy.begin(), copy.end());
    }
    return out;
}

Bytes commentPacket(const std::string& vendor, const std::vector<std::string>& comments,
                    std::optional<uint32_t> count, bool framing) {
    // For vendor "v" and the one comment "TITLE=t" the packet is 7 + 4 + 1 + 4 + 4 + 7 + 1 = 28
    // bytes.
    Bytes out = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    putLe32(out, static_cast<uint32_t>(vendor.size()));
    out.insert(out.end(), vendor.begin(), vendor.end());
    putLe32(out, count.value_or(static_cast<uint32_t>(comments.size())));
    for (const std::string& c : comments) {
        putLe32(out, static_cast<uint32_t>(c.size()));
        out.insert(out.end(), c.begin(), c.end());
    }
    if (framing) {
        out.push_back(1);
    }
    return out;
}

Bytes toneWith(const Bytes& comment, Layout layout) {
    OggParts parts = splitOgg(sxtest::readFile(toneOgg()));
    parts.comment = comment;
    return assembleOgg(parts, layout);
}

std::vector<Page> pages(const Bytes& file, size_t skip) {
    std::vector<Page> out;
    forEachPage(file, skip, [&](uint64_t offset, ogg_page& page) {
        Page p;
        // Counted from the start of the file, skipped bytes included.
        p.offset = offset;
        p.flags = page.header[5];
        p.granule = ogg_page_granulepos(&page);
        p.serial = static_cast<uint32_t>(ogg_page_serialno(&page));
        p.sequence = static_cast<uint32_t>(ogg_page_pageno(&page));
        p.segments = page.header[26];
        append(p.bytes, page);
        out.push_back(std::move(p));
    });
    return out;
}

std::vector<Bytes> packets(const Bytes& file, size_t skip) {
    std::vector<Bytes> out;
    ogg_stream_state stream;
    bool started = false;
    forEachPage(file, skip, [&](uint64_t, ogg_page& page) {
        if (!started) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            // Numbering may start anywhere; gaps after the first page count.
            stream.pageno = ogg_page_pageno(&page);
            started = true;
        }
        // Nonzero for a page with another serial number, so a second stream in the file fails the
        // test.
        EXPECT_EQ(ogg_stream_pagein(&stream, &page), 0);
        ogg_packet packet;
        int got;
        // A result of -1 marks a gap; the loop goes on to collect the packets behind it.
        while ((got = ogg_stream_packetout(&stream, &packet)) != 0) {
            EXPECT_EQ(got, 1) << "a gap in the stream";
            if (got == 1) {
                out.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
        }
    });
    if (started) {
        ogg_stream_clear(&stream);
    }
    return out;
}

std::vector<std::string> commentStrings(const Bytes& packet) {
    std::vector<std::string> out;
    size_t pos = 7;
    auto take = [&]() -> bool {
        // pos never passes the packet's end, so the subtraction cannot wrap. Comparing length with
        // the remaining bytes, rather than adding it to pos, keeps huge lengths from overflowing.
        if (packet.size() - pos < 4) {
            return false;
        }
        const uint32_t length = le32(packet.data() + pos);
        pos += 4;
        if (length > packet.size() - pos) {
            return false;
        }
        out.emplace_back(packet.begin() + static_cast<std::ptrdiff_t>(pos),
                         packet.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
        return true;
    };
    // The size test must come first, since pos starts at 7 and a shorter packet would make the
    // subtraction wrap.
    if (packet.size() < 7 || !take() || packet.size() - pos < 4) {
        ADD_FAILURE() << "malformed comment packet";
        return out;
    }
    const uint32_t count = le32(packet.data() + pos);
    pos += 4;
    // An overstated count ends at the first string that cannot be read, not after count rounds.
    for (uint32_t i = 0; i < count; ++i) {
        if (!take()) {
            ADD_FAILURE() << "malformed comment packet";
            return out;
        }
    }
    EXPECT_EQ(packet.size() - pos, 1u) << "the framing byte alone follows the list";
    return out;
}

}  // namespace oggfixture
