/*
 * Reads the header pages of an Ogg file and takes the comment packet apart. parse checks the page
 * mark and the identification signature, readCommentPacket joins the packet from its pages,
 * readCommentList walks its strings, and handleString sorts them into field slots and the kept
 * list. The order matters: the walk needs the joined packet, and filePositionOf needs the runs
 * noted while joining. A comment packet that breaks off does not by itself fail the parse;
 * packetComplete and listComplete stay false instead.
 */
#include "formats/ogg/ogg_header_image.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/ogg/vorbis_text.h"
#include "util/wave_header.h"

// The order must match OggSlot, and the names must be upper case because slotOfName raises its
// input before comparing.
const char* const kOggSlotNames[kSlotCount] = {
    nullptr, "TITLE", "ARTIST",  "ALBUM",     "TRACKNUMBER",
    "DATE",  "GENRE", "COMMENT", "PERFORMER", "DESCRIPTION",
};

const OggCommentCodec kVorbisCommentCodec = {"\x01vorbis", "\x03vorbis", 30, 3};
const OggCommentCodec kOpusCommentCodec = {"OpusHead", "OpusTags", 0, 2};

namespace {

// The last page is searched for in this many bytes at the end of the file.
constexpr uint64_t kLastPageSearch = 11819;

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// Gives kSlotCount for a name of no field. Only ASCII letters are folded, so the result does not
// depend on a locale.
size_t slotOfName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    for (size_t slot = kSlotTitle; slot < kSlotCount; ++slot) {
        if (upper == kOggSlotNames[slot]) {
            return slot;
        }
    }
    return kSlotCount;
}

}  // namespace

// Starting from a fresh object keeps slots, runs and flags of an earlier parse out of this one.
bool OggHeaderImage::parse(FileWrapper& file, const OggCommentCodec& codec) {
    *this = OggHeaderImage();
    if (!file.valid()) {
        return false;
    }
    fileSize = file.size();
    firstPageOffset = locateFirstPage(file);

    // The images are zero-filled past what the file holds; only the
    // signatures must be there.
    if (file.readAt(firstPageOffset, firstPage, sizeof firstPage) < 4 ||
        std::memcmp(firstPage, "OggS", 4) != 0) {
        return false;
    }
    const uint64_t identificationOffset = firstPageOffset + kOggHeaderSize + firstPage[26];
    const std::string_view idSignature = codec.identification;
    if (file.readAt(identificationOffset, identification, sizeof identification) <
            idSignature.size() ||
        std::memcmp(identification, idSignature.data(), idSignature.size()) != 0) {
        return false;
    }

    uint32_t identificationSize = codec.identificationSize;
    for (uint32_t i = 0; identificationSize == 0 && i < firstPage[26]; ++i) {
        identificationSize += firstPage[kOggHeaderSize + i];
    }
    // Without an ID3 tag and with one lacing value, the identification packet starts at 27 + 1 =
    // 28, and its 30 bytes for Vorbis put the second page at 58.
    secondPageOffset = identificationOffset + identificationSize;
    const std::string_view signature = codec.comment;
    commentSignatureSize = signature.size();
    if (file.readAt(secondPageOffset, secondPage, sizeof secondPage) >= kOggHeaderSize) {
        const uint64_t bodyOffset = secondPageOffset + kOggHeaderSize + secondPage[26];
        if (file.readAt(bodyOffset, commentSignature, static_cast<uint32_t>(signature.size())) ==
                signature.size() &&
            std::memcmp(commentSignature, signature.data(), signature.size()) == 0) {
            readCommentPacket(file, bodyOffset);
            readCommentList();
            commentEndOffset = filePositionOf(commentEnd);
        }
    }
    findLastGranule(file);
    // A read that failed on the way leaves the parse incomplete.
    return succeeded(file.error());
}

uint64_t OggHeaderImage::locateFirstPage(FileWrapper& file) const {
    uint8_t tag[10];
    if (file.readAt(0, tag, sizeof tag) != sizeof tag || std::memcmp(tag, "ID3", 3) != 0) {
        return 0;
    }
    // The size has seven bits per byte and leaves out the ten-byte tag header: size bytes 0, 0, 2,
    // 1 give 257, so the page is looked for at 267.
    uint64_t offset = ((uint64_t{tag[6]} * 128 + tag[7]) * 128 + tag[8]) * 128 + tag[9] + 10;
    if ((tag[5] & 0x10) != 0) {
        offset += 10;  // footer
    }
    return offset > fileSize ? 0 : offset;
}

void OggHeaderImage::readCommentPacket(FileWrapper& file, uint64_t bodyOffset) {
    // The second page as read into its image; its capture pattern is not
    // required. Later pages of the packet must be whole pages of the stream.
    OggPageHeader page;
    page.segments = secondPage[26];
    page.serial = getLe32(secondPage + 14);
    for (uint32_t i = 0; i < page.segments; ++i) {
        page.lacing[i] = secondPage[kOggHeaderSize + i];
        page.bodySize += page.lacing[i];
    }
    // Kept apart because page is overwritten by each later header that is read.
    const uint32_t serial = page.serial;
    uint64_t body = bodyOffset;
    bool onSecondPage = true;
    for (;;) {
        size_t take = 0;
        bool ends = false;
        // A lacing value below 255 ends the packet: 255, 255, 10 make 520 bytes. If all values are
        // 255, the packet goes on at another page.
        for (uint32_t i = 0; i < page.segments && !ends; ++i) {
            take += page.lacing[i];
            ends = page.lacing[i] < 255;
        }
        const size_t have = commentPacket.size();
        if (take > kMaxCommentPacket - have) {
            return;
        }
        commentPacket.resize(have + take);
        const uint32_t got =
            take == 0 ? 0
                      : file.readAt(body, commentPacket.data() + have, static_cast<uint32_t>(take));
        // After a short read the packet shrinks to the bytes really there, so it and the runs stay
        // in agreement.
        commentPacket.resize(have + got);
        runs_.push_back({have, body, got});
        if (got < take) {
            return;  // the file ends inside the packet
        }
        if (ends) {
            packetComplete = true;
            packetOnSecondPage = onSecondPage;
            return;
        }
        // The packet goes on at the next page of this stream.
        uint64_t next = body + page.bodySize;
        for (;;) {
            if (!readOggPageHeader(file, next, &page)) {
                return;
            }
            if (page.serial == serial) {
                break;
            }
            // Pages of other streams may lie in between; they are stepped over whole.
            next += page.pageSize();
        }
        // A page without the continued flag starts a new packet, so the rest of this one is absent
        // and packetComplete stays false.
        if ((page.flags & kOggContinued) == 0) {
            return;
        }
        body = next + page.headerSize();
        onSecondPage = false;
    }
}

// String 0 is the vendor, and the comment count is read only after it, which raises the loop's
// bound on the way: a count of 2 makes three passes. The 64-bit index lets the loop end even at
// the largest 32-bit count.
void OggHeaderImage::readCommentList() {
    const size_t end = commentPacket.size();
    size_t pos = std::min<size_t>(commentSignatureSize, end);
    commentEnd = pos;
    if (pos < commentSignatureSize) {
        return;
    }
    // A string or count that would run past the packet ends the list.
    for (uint64_t i = 0; i <= commentCount; ++i) {
        if (end - pos < 4) {
            return;
        }
        const uint32_t length = getLe32(commentPacket.data() + pos);
        // The four bytes are known to be there, so the subtraction cannot wrap, whereas a sum with
        // a huge length could on a 32-bit size_t.
        if (length > end - pos - 4) {
            return;
        }
        handleString(i, Span{pos, size_t{4} + length});
        pos += size_t{4} + length;
        if (i == 0) {
            if (end - pos < 4) {
                return;
            }
            commentCount = getLe32(commentPacket.data() + pos);
            pos += 4;
        }
        commentEnd = pos;
    }
    listComplete = true;
}

// The vendor string takes the same path as the comments; the tests for index > 0 keep it out of
// the kept list.
void OggHeaderImage::handleString(uint64_t index, Span span) {
    if (index == 0) {
        vendor = Span{span.offset + 4, span.size - 4};
    }
    const auto* text = reinterpret_cast<const char*>(commentPacket.data() + span.offset + 4);
    std::string_view bytes(text, std::min<size_t>(span.size - 4, kExamined));
    bool partial = span.size - 4 > kExamined;
    const size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
        partial = true;
    }
    bytes = trimSpaces(bytes);
    const size_t equals = bytes.find('=');
    if (equals == std::string_view::npos) {
        // A comment without an equals sign also lands here when the vendor slot is still empty,
        // and is kept as well.
        if (slots[kSlotVendor].empty()) {
            slots[kSlotVendor] = DualString(toUtf16(bytes));
        }
        if (index > 0) {
            kept.push_back({span, kSlotCount});
        }
        return;
    }
    const size_t slot = slotOfName(bytes.substr(0, equals));
    if (slot < kSlotCount && !slots[slot].present()) {
        bool whole = true;
        slots[slot] = DualString(decodeCommentText(trimSpaces(bytes.substr(equals + 1)), &whole));
        sources[slot] = SlotSource{span, partial || !whole};
        return;
    }
    // The first occurrence of a field is the field; later ones are the
    // user's further values and stay, except for the two fields a write
    // always drops.
    if (index > 0 && slot != kSlotPerformer && slot != kSlotDescription) {
        kept.push_back({span, slot});
    }
}

// Both ends of a run count as inside, so commentEnd at the packet's very end still has a position.
// An offset where two runs meet gives the end of the earlier one, not the start of the next page's
// body.
uint64_t OggHeaderImage::filePositionOf(size_t packetOffset) const {
    for (const PageRun& run : runs_) {
        if (packetOffset >= run.packetOffset && packetOffset <= run.packetOffset + run.size) {
            return run.filePosition + (packetOffset - run.packetOffset);
        }
    }
    return 0;
}

void OggHeaderImage::findLastGranule(FileWrapper& file) {
    lastGranule = 0;
    if (fileSize < 4) {
        return;
    }
    const uint64_t from = fileSize > kLastPageSearch ? fileSize - kLastPageSearch : 0;
    std::vector<uint8_t> tail(static_cast<size_t>(fileSize - from));
    const uint32_t got = file.readAt(from, tail.data(), static_cast<uint32_t>(tail.size()));
    // Searches backwards so that the last mark wins. Four bytes read leave one place to test,
    // offset 0.
    for (size_t p = got < 4 ? 0 : got - 3; p-- > 0;) {
        if (std::memcmp(tail.data() + p, "OggS", 4) == 0) {
            uint8_t header[kOggHeaderSize];
            if (file.readAt(from + p, header, sizeof header) == sizeof header) {
                // Takes the low 32 bits of the 64-bit granule position at offset 6. A header cut
                // off by the file's end leaves the value 0.
                lastGranule = static_cast<int32_t>(getLe32(header + 6));
            }
            return;
        }
    }
}
