// Ogg pages: reading their headers and laying packets out on new pages.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "util/file_wrapper.h"

constexpr size_t kOggHeaderSize = 27;
constexpr size_t kOggMaxSegments = 255;
// Header and the largest lacing table: the image of a page's start.
constexpr size_t kOggHeaderImageSize = kOggHeaderSize + kOggMaxSegments;

// Header type flags.
constexpr uint8_t kOggContinued = 0x01;
constexpr uint8_t kOggFirst = 0x02;
constexpr uint8_t kOggLast = 0x04;

// Granule position of a page on which no packet ends.
constexpr uint64_t kOggNoGranule = ~uint64_t{0};

struct OggPageHeader {
    uint8_t flags = 0;
    uint64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    uint32_t checksum = 0;
    uint8_t segments = 0;
    uint8_t lacing[kOggMaxSegments] = {};
    uint32_t bodySize = 0;  // sum of the lacing values

    uint32_t headerSize() const { return static_cast<uint32_t>(kOggHeaderSize + segments); }
    uint32_t pageSize() const { return headerSize() + bodySize; }
    // True when the last segment is 255: a packet goes on to the next page.
    bool endsOpen() const { return segments > 0 && lacing[segments - 1] == 255; }
};

// The checksum of a whole page (header, lacing values, body) as it would be
// stored at offset 22: the four bytes there are taken as zero.
uint32_t oggPageChecksum(const uint8_t* page, size_t size);

// libogg's page finder over a file's bytes, read a chunk at a time.
class OggPageSync {
  public:
    OggPageSync() { ogg_sync_init(&sync_); }
    ~OggPageSync() { ogg_sync_clear(&sync_); }
    OggPageSync(const OggPageSync&) = delete;
    OggPageSync& operator=(const OggPageSync&) = delete;

    // Reads the next chunk of from at its position, or, with offset, at
    // *offset (which moves on; the file's position stays): 1, or 0 at its
    // end, or -1 when there was no memory for it or the read failed.
    int read(FileWrapper& from, uint64_t* offset = nullptr);
    // The bytes not handed out yet, from the first.
    const unsigned char* rest() const { return sync_.data + sync_.returned; }
    size_t restSize() const { return static_cast<size_t>(sync_.fill - sync_.returned); }
    // A whole page with a valid checksum at rest() (> 0, its size), bytes to
    // pass over before the next one could start (< 0), or 0: more is needed.
    long next(ogg_page* page) { return ogg_sync_pageseek(&sync_, page); }

  private:
    ogg_sync_state sync_;
};

// Calls visit with each whole page of a valid checksum from offset on, each
// following the one before, until visit returns false, other bytes come or
// the file ends; the file's position stays. True when the pages ran to the
// end of the file.
bool forEachOggPage(FileWrapper& file, uint64_t offset,
                    const std::function<bool(const ogg_page&)>& visit);

// Parses the header at data: capture pattern "OggS", version 0, and the whole
// lacing table within `available` bytes. False otherwise.
bool parseOggPageHeader(const uint8_t* data, size_t available, OggPageHeader* page);

// Reads and parses the page header at a file offset; false when there is none
// or the page's body runs past the end of the file.
bool readOggPageHeader(FileWrapper& file, uint64_t offset, OggPageHeader* page);

// One packet to lay out, with the granule position of the page it ended on.
struct OggPacketRef {
    const uint8_t* data;
    size_t size;
    uint64_t granule;
};

// Lays packets out on consecutive pages of at most 255 segments, the first
// packet starting a fresh page and the last ending the last page. Pages are
// numbered from firstSequence; a page on which no packet ends carries granule
// position -1, any other the granule of the last packet ending on it. The
// last page gets lastFlags (for example kOggLast) besides the continuation
// flag. Returns the pages with their checksums; *pageCount receives their
// number.
std::vector<uint8_t> layOutOggPages(const std::vector<OggPacketRef>& packets, uint32_t serial,
                                    uint32_t firstSequence, uint8_t lastFlags, uint32_t* pageCount);
