#include "formats/ogg/ogg_page_copy.h"

#include <cstring>
#include <vector>

#include "formats/ogg/ogg_crc.h"
#include "formats/ogg/ogg_page.h"
#include "util/wave_header.h"

namespace {

constexpr size_t kChunk = size_t{1} << 20;

// Gives the page at `page` its new sequence number. The checksum follows the
// change of those four bytes without another run over the page: the checksum
// is linear, so the difference is the checksum of the changed bytes shifted by
// the bytes after them.
bool renumber(uint8_t* page, uint32_t size, int64_t shift) {
    const uint32_t stored = getLe32(page + 22);
    if (oggPageChecksum(page, size) != stored) {
        return false;
    }
    const uint32_t oldSequence = getLe32(page + 18);
    const uint32_t newSequence = static_cast<uint32_t>(oldSequence + static_cast<uint64_t>(shift));
    uint8_t change[4];
    putLe32(change, oldSequence ^ newSequence);
    const uint32_t delta = oggCrcAppendZeros(oggCrcUpdate(0, change, 4), size - 22);
    putLe32(page + 18, newSequence);
    putLe32(page + 22, stored ^ delta);
    return true;
}

}  // namespace

bool copyOggPages(FileWrapper& from, uint64_t offset, FileWrapper& to, uint32_t serial,
                  int64_t sequenceShift) {
    if (from.seek(static_cast<int64_t>(offset), FILE_BEGIN) != offset) {
        return false;
    }
    if (sequenceShift == 0) {
        // Nothing changes: the bytes go through as they are, damage and all.
        const uint64_t rest = from.size() - offset;
        return to.copyFrom(from, rest) == rest;
    }
    std::vector<uint8_t> buffer(kChunk);
    size_t filled = 0;
    bool ended = false;  // past the stream's last page: copy the rest as it is
    bool atEnd = false;
    while (!atEnd) {
        const uint32_t got =
            from.read(buffer.data() + filled, static_cast<uint32_t>(kChunk - filled));
        atEnd = got < kChunk - filled;
        filled += got;
        size_t done = 0;
        while (!ended) {
            const size_t left = filled - done;
            if (left < kOggHeaderSize) {
                break;
            }
            const uint8_t* at = buffer.data() + done;
            if (std::memcmp(at, "OggS", 4) != 0 || at[4] != 0) {
                // Bytes between pages go through; the next page is looked
                // for after them.
                const void* next = std::memchr(at + 1, 'O', left - 1);
                done = next == nullptr ? filled : static_cast<const uint8_t*>(next) - buffer.data();
                continue;
            }
            OggPageHeader page;
            if (!parseOggPageHeader(at, left, &page) || page.pageSize() > left) {
                break;  // the page goes on in the next chunk
            }
            // A page whose checksum is wrong was damaged already: it keeps
            // its bytes rather than be given a valid checksum.
            if (page.serial == serial &&
                renumber(buffer.data() + done, page.pageSize(), sequenceShift)) {
                ended = (page.flags & kOggLast) != 0;
            }
            done += page.pageSize();
        }
        if (ended || atEnd) {
            // What follows the last page, or a page the end of the file cut.
            done = filled;
        }
        if (!to.writeAll(buffer.data(), done)) {
            return false;
        }
        std::memmove(buffer.data(), buffer.data() + done, filled - done);
        filled -= done;
    }
    return true;
}
