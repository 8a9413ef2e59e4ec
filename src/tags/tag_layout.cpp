#include "tags/tag_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "util/mpeg_frame.h"
#include "util/riff_file.h"
#include "util/wave_header.h"

namespace {

constexpr uint64_t kId3HeaderSize = 10;
constexpr uint64_t kApeFooterSize = 32;
constexpr uint64_t kId3v1Size = 128;
// The smallest APEv2 item: value length, flags, a one-letter key and its NUL.
constexpr uint64_t kMinApeItem = 10;
// Bit 31 of the footer's flags: the tag also starts with a 32-byte header, which the size field
// does not count.
constexpr uint32_t kApeHasHeader = 0x80000000u;

uint32_t getBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool hasId3v1(FileWrapper& file, uint64_t size) {
    char tag[3];
    // The size test comes first because the unsigned subtraction would wrap for a file under 128
    // bytes.
    return size >= kId3v1Size && file.readAt(size - kId3v1Size, tag, 3) == 3 &&
           std::memcmp(tag, "TAG", 3) == 0;
}

// Two MPEG audio frames in a row, the second where the first ends and of
// the same stream, within the first 64 KB after offset.
bool hasFrames(FileWrapper& file, uint64_t offset) {
    std::vector<uint8_t> block(65536 + 4096);
    const uint32_t got = file.readAt(offset, block.data(), static_cast<uint32_t>(block.size()));
    for (uint32_t i = 0; i + 4 <= got && i < 65536; ++i) {
        if (!mpeg::isFrameHeader(&block[i])) {
            continue;
        }
        const uint32_t length = mpeg::frameLength(&block[i]);
        const uint32_t next = i + length;
        if (next + 4 > got) {
            // A file of one frame: nothing follows it.
            if (next == got) {
                return true;
            }
            continue;
        }
        if (mpeg::isFrameHeader(&block[next]) && mpeg::sameStream(&block[i], &block[next])) {
            return true;
        }
    }
    return false;
}

// A plain RIFF WAVE file (TagLib writes no RF64 or BW64 file) whose chunks
// fit it: only the audio may be cut short.
bool riffFits(FileWrapper& file, uint64_t size) {
    riff::Head head;
    if (!riff::readHead(file, &head) || head.id != riff::id("RIFF") ||
        head.form != riff::id("WAVE")) {
        return false;
    }
    bool format = false;
    bool fits = true;
    // A read that fails ends the walk; check() reports it.
    (void)riff::walk(file, 12, size, S_OK, [&](const riff::Chunk& chunk) {
        format = format || chunk.id == riff::id("fmt ");
        if (chunk.cut()) {
            // A tag chunk past the end is damaged.
            fits = chunk.id == riff::id("data");
            return S_FALSE;
        }
        if (chunk.id == riff::id("id3 ") || chunk.id == riff::id("ID3 ")) {
            uint64_t tag = 0;
            fits = TagLayout::id3v2Size(file, chunk.body, &tag) && tag <= chunk.size;
        }
        return fits ? S_OK : S_FALSE;
    });
    return fits && format;
}

// The top-level boxes of an MP4 file: an ftyp box first, each box within the
// file, a moov box; *mdatBegin and *mdatEnd span the first mdat's body.
bool mp4Fits(FileWrapper& file, uint64_t size, uint64_t* mdatBegin, uint64_t* mdatEnd) {
    bool movie = false;
    bool media = false;
    for (uint64_t at = 0; at < size;) {
        uint8_t h[16];
        if (size - at < 8 || file.readAt(at, h, sizeof h) < 8) {
            return false;
        }
        uint64_t box = getBe32(h);
        uint64_t header = 8;
        if (box == 1) {
            box = uint64_t{getBe32(h + 8)} << 32 | getBe32(h + 12);
            header = 16;
        } else if (box == 0) {
            box = size - at;
        }
        if (box < header || box > size - at || (at == 0 && std::memcmp(h + 4, "ftyp", 4) != 0)) {
            return false;
        }
        movie = movie || std::memcmp(h + 4, "moov", 4) == 0;
        if (!media && std::memcmp(h + 4, "mdat", 4) == 0) {
            media = true;
            *mdatBegin = at + header;
            *mdatEnd = at + box;
        }
        at += box;
    }
    return movie;
}

// Bytes of the APEv2 tag (with its header) that ends at end; 0 for none.
uint64_t apeTagBytes(FileWrapper& file, uint64_t end) {
    uint8_t footer[kApeFooterSize];
    if (end < kApeFooterSize ||
        file.readAt(end - kApeFooterSize, footer, sizeof footer) != sizeof footer ||
        std::memcmp(footer, "APETAGEX", 8) != 0) {
        return 0;
    }
    const uint32_t flags = getLe32(footer + 20);
    return getLe32(footer + 12) + ((flags & kApeHasHeader) != 0 ? kApeFooterSize : 0);
}

// Where the audio of a file lies; false when that cannot be told.
bool audioSpan(FileWrapper& file, TagLayout::Kind kind, uint64_t* begin, uint64_t* end) {
    const uint64_t size = file.size();
    if (kind == TagLayout::Kind::Wav) {
        // The data chunk as the conversion reads it.
        riff::Head head;
        riff::WaveLayout layout;
        if (!riff::readHead(file, &head) || failed(riff::findWave(file, head, size, &layout)) ||
            !layout.haveData) {
            return false;
        }
        *begin = layout.dataOffset;
        *end = layout.dataOffset + layout.dataBytes;
        return true;
    }
    if (kind == TagLayout::Kind::Mp4) {
        *begin = 0;
        *end = 0;
        return mp4Fits(file, size, begin, end);
    }
    uint64_t front = 0;
    if (!TagLayout::id3v2Size(file, 0, &front)) {
        return false;
    }
    uint64_t back = size - (hasId3v1(file, size) ? kId3v1Size : 0);
    const uint64_t ape = apeTagBytes(file, back);
    if (ape > back - front) {
        return false;
    }
    back -= ape;
    *begin = front;
    *end = back;
    return true;
}

}  // namespace

bool TagLayout::sameAudio(FileWrapper& a, FileWrapper& b, Kind kind) {
    uint64_t beginA = 0;
    uint64_t endA = 0;
    uint64_t beginB = 0;
    uint64_t endB = 0;
    // The spans may start at different offsets, since a new tag can be longer or shorter than the
    // old one; only their lengths must agree before the bytes are compared.
    if (!audioSpan(a, kind, &beginA, &endA) || !audioSpan(b, kind, &beginB, &endB) ||
        endA - beginA != endB - beginB) {
        return false;
    }
    std::vector<uint8_t> blockA(1 << 20);
    std::vector<uint8_t> blockB(1 << 20);
    for (uint64_t done = 0; done < endA - beginA;) {
        const auto want =
            static_cast<uint32_t>(std::min<uint64_t>(blockA.size(), endA - beginA - done));
        // A short read counts as a difference, so audio that could not be read in full is not
        // reported as the same.
        if (a.readAt(beginA + done, blockA.data(), want) != want ||
            b.readAt(beginB + done, blockB.data(), want) != want ||
            std::memcmp(blockA.data(), blockB.data(), want) != 0) {
            return false;
        }
        done += want;
    }
    return true;
}

bool TagLayout::id3v2Size(FileWrapper& file, uint64_t offset, uint64_t* size) {
    *size = 0;
    uint8_t h[kId3HeaderSize];
    if (file.readAt(offset, h, sizeof h) != sizeof h || std::memcmp(h, "ID3", 3) != 0) {
        return true;
    }
    // Size bytes carry 7 bits each, so a set high bit marks a damaged header. Major versions above
    // 4 are refused too.
    if (h[3] > 4 || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) & 0x80) {
        return false;
    }
    // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the tag takes 267 bytes with its header,
    // or 277 with a footer.
    uint64_t bytes = kId3HeaderSize + ((uint64_t{h[6]} << 21) | (uint64_t{h[7]} << 14) |
                                       (uint64_t{h[8]} << 7) | h[9]);
    if ((h[5] & 0x10) != 0) {
        bytes += kId3HeaderSize;  // footer
    }
    const uint64_t fileSize = file.size();
    if (offset > fileSize || bytes > fileSize - offset) {
        return false;
    }
    *size = bytes;
    return true;
}

bool TagLayout::apeTagFits(FileWrapper& file, uint64_t end) {
    uint8_t footer[kApeFooterSize];
    if (end < kApeFooterSize ||
        file.readAt(end - kApeFooterSize, footer, sizeof footer) != sizeof footer ||
        std::memcmp(footer, "APETAGEX", 8) != 0) {
        return true;
    }
    const uint64_t tagSize = getLe32(footer + 12);
    const uint64_t items = getLe32(footer + 16);
    const uint32_t flags = getLe32(footer + 20);
    const uint64_t whole = tagSize + ((flags & kApeHasHeader) != 0 ? kApeFooterSize : 0);
    // The first test must stay first, as it keeps the subtraction from wrapping. A tag size of 132
    // leaves 100 bytes for items, so at most 10 of them.
    return tagSize >= kApeFooterSize && whole <= end &&
           items <= (tagSize - kApeFooterSize) / kMinApeItem;
}

HRESULT TagLayout::check(FileWrapper& file, Kind kind) {
    if (!file.valid()) {
        return NS_E_FILE_OPEN_FAILED;
    }
    const HRESULT layout = checkLayout(file, kind);
    // A read that failed is told as such, not as a damaged file.
    return failed(file.error()) ? file.error() : layout;
}

HRESULT TagLayout::checkLayout(FileWrapper& file, Kind kind) {
    const uint64_t size = file.size();
    if (kind == Kind::Wav) {
        return riffFits(file, size) ? S_OK : NS_E_INVALID_DATA;
    }
    if (kind == Kind::Mp4) {
        uint64_t begin = 0;
        uint64_t end = 0;
        return mp4Fits(file, size, &begin, &end) ? S_OK : NS_E_INVALID_DATA;
    }
    uint64_t front = 0;
    if (!id3v2Size(file, 0, &front)) {
        return NS_E_INVALID_DATA;
    }
    const uint64_t end = size - (hasId3v1(file, size) ? kId3v1Size : 0);
    if (front >= end || !apeTagFits(file, end)) {
        return NS_E_INVALID_DATA;
    }
    if (kind == Kind::Ape) {
        char magic[4];
        return file.readAt(front, magic, 4) == 4 && std::memcmp(magic, "MAC ", 4) == 0
                   ? S_OK
                   : NS_E_INVALID_DATA;
    }
    return hasFrames(file, front) ? S_OK : NS_E_INVALID_DATA;
}
