/*
 * Finds, parses and builds Ogg pages. Scanning feeds file chunks into libogg's sync buffer and
 * takes pages out until it asks for more, while the header parser works on raw bytes without
 * verifying the checksum. Building turns packets into one flat list of lacing values, cuts that
 * list into pages and computes each page's checksum once its body is in place.
 */
#include "formats/ogg/ogg_page.h"

#include <algorithm>
#include <cstring>

#include <ogg/ogg.h>

#include "util/wave_header.h"

uint32_t oggPageChecksum(const uint8_t* page, size_t size) {
    // libogg writes the checksum into the header: a copy of it is given.
    uint8_t header[kOggHeaderImageSize] = {};
    // Byte 26, the segment count, is read only when the input reaches that far; a shorter input is
    // all header and has no body.
    const size_t headerSize =
        size < kOggHeaderSize ? size : std::min<size_t>(kOggHeaderSize + page[26], size);
    std::memcpy(header, page, headerSize);
    ogg_page view{};
    view.header = header;
    view.header_len = static_cast<long>(headerSize);
    view.body = const_cast<uint8_t*>(page + headerSize);
    view.body_len = static_cast<long>(size - headerSize);
    ogg_page_checksum_set(&view);
    return getLe32(header + 22);
}

namespace {

constexpr long kSyncChunk = 1L << 20;

}  // namespace

// A return of 0 can still have added bytes, so the caller must take the remaining pages out before
// stopping. A file that ends exactly on a chunk boundary gives 1 first, then 0 with nothing read.
int OggPageSync::read(FileWrapper& from, uint64_t* offset) {
    char* room = ogg_sync_buffer(&sync_, kSyncChunk);
    if (room == nullptr) {
        return -1;
    }
    const auto count = static_cast<uint32_t>(kSyncChunk);
    const uint32_t got =
        offset != nullptr ? from.readAt(*offset, room, count) : from.read(room, count);
    if (offset != nullptr) {
        *offset += got;
    }
    ogg_sync_wrote(&sync_, got);
    if (got == count) {
        return 1;
    }
    return failed(from.error()) ? -1 : 0;
}

bool forEachOggPage(FileWrapper& file, uint64_t offset,
                    const std::function<bool(const ogg_page&)>& visit) {
    OggPageSync sync;
    for (int more = 1; more == 1;) {
        more = sync.read(file, &offset);
        if (more < 0) {
            return false;
        }
        // Points into the sync buffer, so visit must copy whatever it wants to keep beyond its
        // call.
        ogg_page page;
        long found;
        while ((found = sync.next(&page)) > 0) {
            if (!visit(page)) {
                return false;
            }
        }
        if (found < 0) {
            return false;  // bytes that are no page
        }
    }
    // Bytes left over are a page cut short by the end of the file. An offset at the end leaves
    // none and gives true.
    return sync.restSize() == 0;
}

bool parseOggPageHeader(const uint8_t* data, size_t available, OggPageHeader* page) {
    if (available < kOggHeaderSize || std::memcmp(data, "OggS", 4) != 0 || data[4] != 0) {
        return false;
    }
    // Set before the check below because headerSize() depends on it; a false return can therefore
    // leave the page partly changed.
    page->segments = data[26];
    if (available < page->headerSize()) {
        return false;
    }
    page->flags = data[5];
    page->granule = getLe64(data + 6);
    page->serial = getLe32(data + 14);
    page->sequence = getLe32(data + 18);
    page->checksum = getLe32(data + 22);
    page->bodySize = 0;
    for (uint32_t i = 0; i < page->segments; ++i) {
        page->lacing[i] = data[kOggHeaderSize + i];
        page->bodySize += page->lacing[i];
    }
    return true;
}

bool readOggPageHeader(FileWrapper& file, uint64_t offset, OggPageHeader* page) {
    uint8_t image[kOggHeaderImageSize];
    const uint32_t got = file.readAt(offset, image, sizeof image);
    if (!parseOggPageHeader(image, got, page)) {
        return false;
    }
    const uint64_t size = file.size();
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    return offset <= size && page->pageSize() <= size - offset;
}

std::vector<uint8_t> layOutOggPages(const std::vector<OggPacketRef>& packets, uint32_t serial,
                                    uint32_t firstSequence, uint8_t lastFlags,
                                    uint32_t* pageCount) {
    // Every lacing value in order, with the packet it ends (or -1).
    struct Segment {
        uint8_t value;
        int64_t endsPacket;
    };
    std::vector<Segment> segments;
    size_t total = 0;
    for (size_t p = 0; p < packets.size(); ++p) {
        const size_t size = packets[p].size;
        // A packet ends with a value below 255: 600 bytes give 255, 255, 90, while 510 give 255,
        // 255, 0 and an empty packet a single 0.
        for (size_t full = size / 255; full > 0; --full) {
            segments.push_back({255, -1});
        }
        segments.push_back({static_cast<uint8_t>(size % 255), static_cast<int64_t>(p)});
        total += size;
    }

    std::vector<uint8_t> out;
    // An upper bound: every page is counted with a full lacing table.
    out.reserve(total + (segments.size() / kOggMaxSegments + 1) * kOggHeaderImageSize);
    size_t next = 0;  // first segment of the page being built
    size_t packet = 0;
    size_t packetOffset = 0;  // bytes of packets[packet] already placed
    uint32_t pages = 0;
    bool continued = false;
    while (next < segments.size()) {
        const size_t count = std::min(kOggMaxSegments, segments.size() - next);
        const size_t start = out.size();
        out.resize(start + kOggHeaderSize + count);
        uint8_t* header = out.data() + start;
        std::memcpy(header, "OggS", 4);
        header[4] = 0;
        const bool last = next + count == segments.size();
        header[5] = static_cast<uint8_t>((continued ? kOggContinued : 0) | (last ? lastFlags : 0));
        uint64_t granule = kOggNoGranule;
        for (size_t i = 0; i < count; ++i) {
            const Segment& s = segments[next + i];
            header[kOggHeaderSize + i] = s.value;
            if (s.endsPacket >= 0) {
                // Later packets overwrite earlier ones, so the last to end here decides.
                granule = packets[static_cast<size_t>(s.endsPacket)].granule;
            }
        }
        putLe64(header + 6, granule);
        putLe32(header + 14, serial);
        putLe32(header + 18, firstSequence + pages);
        putLe32(header + 22, 0);
        header[26] = static_cast<uint8_t>(count);
        for (size_t i = 0; i < count; ++i) {
            const Segment& s = segments[next + i];
            if (s.value > 0) {
                const uint8_t* from = packets[packet].data + packetOffset;
                out.insert(out.end(), from, from + s.value);
                packetOffset += s.value;
            }
            // Tested even for a zero value, which places no bytes but still ends its packet.
            if (s.endsPacket >= 0) {
                ++packet;
                packetOffset = 0;
            }
        }
        // Inserting can move a vector's storage, so the pointer is taken again.
        header = out.data() + start;
        putLe32(header + 22, oggPageChecksum(header, out.size() - start));
        // A lone packet of 70000 bytes has 275 segments: the first page takes 255 of them (65025
        // bytes) with no granule, and the second is flagged as continued and holds the last 20
        // (4975 bytes).
        continued = segments[next + count - 1].endsPacket < 0;
        next += count;
        ++pages;
    }
    *pageCount = pages;
    return out;
}
