#include "formats/ogg/ogg_page_copy.h"

#include <ogg/ogg.h>

#include "util/wave_header.h"

namespace {

constexpr long kChunk = 1L << 20;

// libogg's page finder over the file's bytes.
class PageSync {
  public:
    PageSync() { ogg_sync_init(&sync_); }
    ~PageSync() { ogg_sync_clear(&sync_); }
    PageSync(const PageSync&) = delete;
    PageSync& operator=(const PageSync&) = delete;

    // Reads the next chunk of from: 1, or 0 at its end, or -1 when there was
    // no memory for it or the read failed.
    int read(FileWrapper& from) {
        char* room = ogg_sync_buffer(&sync_, kChunk);
        if (room == nullptr) {
            return -1;
        }
        const uint32_t got = from.read(room, static_cast<uint32_t>(kChunk));
        ogg_sync_wrote(&sync_, got);
        if (got == static_cast<uint32_t>(kChunk)) {
            return 1;
        }
        return failed(from.error()) ? -1 : 0;
    }
    // The bytes not handed out yet, from the first.
    const unsigned char* rest() const { return sync_.data + sync_.returned; }
    size_t restSize() const { return static_cast<size_t>(sync_.fill - sync_.returned); }
    // A whole page with a valid checksum at rest() (> 0, its size), bytes to
    // pass over before the next one could start (< 0), or 0: more is needed.
    long next(ogg_page* page) { return ogg_sync_pageseek(&sync_, page); }

  private:
    ogg_sync_state sync_;
};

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
    PageSync sync;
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
