#include "formats/ogg/ogg_page_copy.h"

#include <ogg/ogg.h>

#include "formats/ogg/ogg_page.h"
#include "util/wave_header.h"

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
    OggPageSync sync;
    // Past the stream's last page the rest is copied as it is.
    bool ended = false;
    int more = 1;
    while (more == 1 && !ended) {
        more = sync.read(from);
        if (more < 0) {
            return false;
        }
        for (;;) {
            const unsigned char* at = sync.rest();
            ogg_page page;
            const long found = sync.next(&page);
            if (found == 0) {
                break;  // the page goes on in the next chunk
            }
            // Bytes between pages, and a page whose checksum is wrong (it was
            // damaged already and is not given a valid one), go through.
            if (found > 0 && ogg_page_version(&page) == 0 &&
                static_cast<uint32_t>(ogg_page_serialno(&page)) == serial) {
                const uint32_t sequence = getLe32(page.header + 18);
                putLe32(page.header + 18,
                        static_cast<uint32_t>(sequence + static_cast<uint64_t>(sequenceShift)));
                ogg_page_checksum_set(&page);
                ended = ogg_page_eos(&page) != 0;
            }
            if (!to.writeAll(at, static_cast<size_t>(found > 0 ? found : -found))) {
                return false;
            }
            if (ended) {
                break;
            }
        }
    }
    // What follows the last page, or a page the end of the file cut.
    if (!to.writeAll(sync.rest(), sync.restSize())) {
        return false;
    }
    const uint64_t position = from.tell();
    const uint64_t rest = from.size() - position;
    return to.copyFrom(from, rest) == rest;
}
