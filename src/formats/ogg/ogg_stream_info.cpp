#include "formats/ogg/ogg_stream_info.h"

#include <array>
#include <string>
#include <vector>

#include "formats/ogg/ogg_header_image.h"
#include "formats/ogg/ogg_page.h"
#include "formats/ogg/ogg_page_copy.h"
#include "formats/ogg/vorbis_text.h"
#include "util/file_wrapper.h"
#include "util/replacement_file.h"
#include "util/wave_header.h"

namespace {

constexpr uint32_t kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The track value of a text: the part before any "/", read as decimal digits
// without checking them.
uint32_t trackValue(const DualString& text) {
    uint32_t value = 0;
    for (const char16_t c : text.text()) {
        if (c == u'/') {
            break;
        }
        value = value * 10 + (static_cast<uint32_t>(c) - 48u);
    }
    return value;
}

void appendLe32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    putLe32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void appendBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& from, size_t offset,
                 size_t size) {
    out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(offset),
               from.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

DualString trimmed(const DualString& text) {
    DualString copy(text);
    copy.trim();
    return copy;
}

// The new comment packet up to the end of its comment list: signature and
// vendor as read, the slot fields that are not empty, in slot order,
// then the kept comments of the file unchanged. A field whose value is what a
// read of a partly read comment gave (a long value, one with a zero byte or
// broken UTF-8) is written back as the whole original comment. A field that
// gets another value (or none) replaces every comment of its name: its
// repeats are kept only while its value stays as read.
std::vector<uint8_t> buildCommentList(const OggHeaderImage& image,
                                      const std::array<DualString, kSlotCount>& slots) {
    const std::vector<uint8_t>& old = image.commentPacket;
    std::vector<uint8_t> packet(image.commentSignature,
                                image.commentSignature + image.commentSignatureSize);
    appendLe32(packet, static_cast<uint32_t>(image.vendor.size));
    appendBytes(packet, old, image.vendor.offset, image.vendor.size);
    std::vector<OggHeaderImage::Span> kept;
    for (const OggHeaderImage::Kept& comment : image.kept) {
        if (comment.slot == kSlotCount || slots[comment.slot] == image.slots[comment.slot]) {
            kept.push_back(comment.span);
        }
    }
    uint32_t count = static_cast<uint32_t>(kept.size());
    for (size_t slot = kSlotTitle; slot < kSlotCount; ++slot) {
        count += slots[slot].empty() ? 0 : 1;
    }
    appendLe32(packet, count);
    for (size_t slot = kSlotTitle; slot < kSlotCount; ++slot) {
        if (slots[slot].empty()) {
            continue;
        }
        const OggHeaderImage::SlotSource& source = image.sources[slot];
        if (source.partial && slots[slot] == image.slots[slot]) {
            appendBytes(packet, old, source.span.offset, source.span.size);
            continue;
        }
        const std::string text =
            std::string(kOggSlotNames[slot]) + "=" + encodeCommentText(slots[slot].text());
        appendLe32(packet, static_cast<uint32_t>(text.size()));
        packet.insert(packet.end(), text.begin(), text.end());
    }
    for (const OggHeaderImage::Span& span : kept) {
        appendBytes(packet, old, span.offset, span.size);
    }
    return packet;
}

// The new comment packet up to the end of its comment list: signature and
// vendor as read, then the given comments ("NAME=value" in UTF-8) in order.
std::vector<uint8_t> buildWholeList(const OggHeaderImage& image,
                                    const std::vector<std::string>& comments) {
    std::vector<uint8_t> packet(image.commentSignature,
                                image.commentSignature + image.commentSignatureSize);
    appendLe32(packet, static_cast<uint32_t>(image.vendor.size));
    appendBytes(packet, image.commentPacket, image.vendor.offset, image.vendor.size);
    appendLe32(packet, static_cast<uint32_t>(comments.size()));
    for (const std::string& text : comments) {
        appendLe32(packet, static_cast<uint32_t>(text.size()));
        packet.insert(packet.end(), text.begin(), text.end());
    }
    return packet;
}

// The pages from the second one up to the first page after the comment
// packet on which no packet goes on: the pages a re-paging replaces.
struct HeaderGroup {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint64_t> granules;
    uint32_t pages = 0;
    uint64_t end = 0;
    uint8_t lastFlags = 0;
};

bool readHeaderGroup(FileWrapper& file, uint64_t offset, uint32_t serial, HeaderGroup* group) {
    std::vector<uint8_t> current;
    bool open = false;
    size_t total = 0;
    for (;;) {
        OggPageHeader page;
        if (!readOggPageHeader(file, offset, &page) || page.serial != serial ||
            ((page.flags & kOggContinued) != 0) != open) {
            return false;
        }
        total += page.bodySize;
        if (total > 2 * OggHeaderImage::kMaxCommentPacket) {
            return false;
        }
        std::vector<uint8_t> body(page.bodySize);
        if (file.readAt(offset + page.headerSize(), body.data(), page.bodySize) != page.bodySize) {
            return false;
        }
        size_t at = 0;
        for (uint32_t i = 0; i < page.segments; ++i) {
            current.insert(current.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                           body.begin() + static_cast<std::ptrdiff_t>(at + page.lacing[i]));
            at += page.lacing[i];
            open = page.lacing[i] == 255;
            if (!open) {
                group->packets.push_back(std::move(current));
                group->granules.push_back(page.granule);
                current.clear();
            }
        }
        ++group->pages;
        offset += page.pageSize();
        if ((page.flags & kOggLast) != 0 || (!group->packets.empty() && !open)) {
            group->end = offset;
            group->lastFlags = page.flags & kOggLast;
            return !open;
        }
    }
}

// Whether the pages of stream `serial` from `offset` on, up to the one on
// which its three header packets are complete, are whole and carry their
// checksums: a rewrite of a file whose header pages are damaged, or cut
// short, would pass the damage off as sound.
bool headerPagesIntact(FileWrapper& file, uint64_t offset, uint32_t serial, int headerPackets) {
    int packets = 0;
    std::vector<uint8_t> page;
    while (packets < headerPackets) {
        OggPageHeader header;
        if (!readOggPageHeader(file, offset, &header)) {
            return false;
        }
        if (header.serial == serial) {
            page.resize(header.pageSize());
            if (file.readAt(offset, page.data(), header.pageSize()) != header.pageSize() ||
                oggPageChecksum(page.data(), page.size()) != header.checksum) {
                return false;
            }
            for (uint32_t i = 0; i < header.segments; ++i) {
                packets += header.lacing[i] < 255 ? 1 : 0;
            }
        }
        offset += header.pageSize();
    }
    return true;
}

// Writes the file's bytes before the second page, then the rest through
// `writeRest`, to path + "~", and puts that in place of the file (flushed to
// the disk when durable). On failure *error is the code of the file call
// that failed.
template <typename WriteRest>
bool rewrite(const DualString& path, FileWrapper& source, uint64_t secondPageOffset, HRESULT* error,
             bool durable, WriteRest writeRest) {
    ReplacementFile replacement(path);
    if (!replacement.create(ReplacementFile::TemporaryName::Tilde, GENERIC_WRITE)) {
        *error = replacement.error();
        return false;
    }
    FileWrapper& target = replacement.file();
    const bool ok = replacement.keepMode() && source.seek(0, FILE_BEGIN) == 0 &&
                    target.copyFrom(source, secondPageOffset) == secondPageOffset &&
                    writeRest(target) && replacement.commit(durable);
    if (!ok) {
        *error = failed(replacement.error()) ? replacement.error()
                 : failed(source.error())    ? source.error()
                                             : E_FAIL;
    }
    return ok;
}

}  // namespace

bool OggStreamInfo::load(const DualString& path) {
    *this = OggStreamInfo();
    FileWrapper file(path, GENERIC_READ, kShareReadWrite, OPEN_EXISTING);
    if (!file.valid()) {
        return failWith(file.error());
    }
    OggHeaderImage image;
    if (!image.parse(file)) {
        return failWith(failed(file.error()) ? file.error() : SX_E_BAD_INPUT);
    }
    const uint8_t* id = image.identification;
    fileSize_ = image.fileSize;
    channels_ = id[11];
    sampleRate_ = getLe32(id + 12);
    // The nominal bit rate is signed; unset rates (0 or negative) give 0.
    const auto nominal = static_cast<int32_t>(getLe32(id + 20));
    nominalKbps_ = static_cast<uint16_t>(nominal > 0 ? nominal / 1000 : 0);
    totalSamples_ = image.lastGranule;
    firstPageOffset_ = image.firstPageOffset;
    const auto& slots = image.slots;
    title = slots[kSlotTitle];
    artist = slots[kSlotArtist].empty() ? slots[kSlotPerformer] : slots[kSlotArtist];
    album = slots[kSlotAlbum];
    trackNumber = static_cast<uint16_t>(trackValue(slots[kSlotTrackNumber]) & 0xFF);
    year = slots[kSlotDate];
    genre = slots[kSlotGenre];
    comment = slots[kSlotComment].empty() ? slots[kSlotDescription] : slots[kSlotComment];
    vendor = slots[kSlotVendor];
    return true;
}

double OggStreamInfo::durationSeconds() const {
    if (totalSamples_ > 0 && sampleRate_ > 0) {
        return static_cast<double>(static_cast<uint32_t>(totalSamples_) / sampleRate_);
    }
    if (nominalKbps_ > 0 && channels_ > 0) {
        const uint64_t bytes = fileSize_ - firstPageOffset_;
        return static_cast<double>(2 * (((bytes / nominalKbps_) / channels_) / 125));
    }
    return 0;
}

uint16_t OggStreamInfo::averageBitrateKbps() const {
    const double duration = durationSeconds();
    if (duration > 0) {
        const double bytes = static_cast<double>(fileSize_ - firstPageOffset_);
        return static_cast<uint16_t>(static_cast<int64_t>(bytes / duration * 0.008));
    }
    return nominalKbps_;
}

// Parses the file at path again and replaces its comment list by the one
// `build` makes from the parse (up to the end of the list: signature, vendor,
// count and comments), re-lacing the second page when the packet still fits
// it, else laying the header packets out on new pages and renumbering the
// pages after them.
template <typename BuildList>
bool OggStreamInfo::replaceCommentList(const DualString& path, BuildList build, bool durable,
                                       const OggCommentCodec& codec) {
    error_ = S_OK;
    FileWrapper source(path, GENERIC_READ, kShareReadWrite, OPEN_EXISTING);
    if (!source.valid()) {
        return failWith(source.error());
    }
    OggHeaderImage image;
    if (!image.parse(source, codec)) {
        return failWith(failed(source.error()) ? source.error() : SX_E_BAD_INPUT);
    }
    // Only a whole, well-formed comment list on a real second page of the
    // same stream is replaced.
    const uint32_t serial = getLe32(image.firstPage + 14);
    OggPageHeader second;
    if (!image.hasCommentHeader() || !image.packetComplete || !image.listComplete ||
        !readOggPageHeader(source, image.secondPageOffset, &second) || second.serial != serial ||
        (second.flags & kOggContinued) != 0 ||
        !headerPagesIntact(source, image.firstPageOffset, serial, codec.headerPackets)) {
        return failWith(failed(source.error()) ? source.error() : SX_E_BAD_INPUT);
    }

    const std::vector<uint8_t> list = build(image);
    const size_t tail = image.commentPacket.size() - image.commentEnd;

    if (image.packetOnSecondPage) {
        // Re-lace the second page: the comment packet's segments replaced by
        // those of the new packet, the rest of the page as it was.
        const uint32_t s = second.segments;
        uint32_t e = 0;
        for (uint32_t i = 0; i < s; ++i) {
            if (second.lacing[i] < 255) {
                e = i;
                break;
            }
        }
        const uint64_t size = list.size() + tail;
        const uint64_t q = size / 255;
        if (s - e + q <= kOggMaxSegments) {
            std::vector<uint8_t> page(image.secondPage, image.secondPage + kOggHeaderSize);
            page[26] = static_cast<uint8_t>(s - e + q);
            page.insert(page.end(), q, 255);
            page.push_back(static_cast<uint8_t>(size % 255));
            page.insert(page.end(), second.lacing + e + 1, second.lacing + s);
            page.insert(page.end(), list.begin(), list.end());
            const uint64_t pageEnd = image.secondPageOffset + second.pageSize();
            const uint64_t rest = pageEnd - image.commentEndOffset;
            const size_t at = page.size();
            page.resize(at + rest);
            if (source.readAt(image.commentEndOffset, page.data() + at,
                              static_cast<uint32_t>(rest)) != rest) {
                return failWith(failed(source.error()) ? source.error() : SX_E_BAD_INPUT);
            }
            putLe32(page.data() + 22, oggPageChecksum(page.data(), page.size()));
            return rewrite(path, source, image.secondPageOffset, &error_, durable,
                           [&](FileWrapper& target) {
                               return target.writeAll(page.data(), page.size()) &&
                                      copyOggPages(source, pageEnd, target, serial, 0);
                           });
        }
    }

    // Lay the header packets out on new pages and renumber the pages after
    // them.
    HeaderGroup group;
    if (!readHeaderGroup(source, image.secondPageOffset, serial, &group)) {
        return failWith(failed(source.error()) ? source.error() : SX_E_BAD_INPUT);
    }
    std::vector<uint8_t> packet = list;
    appendBytes(packet, image.commentPacket, image.commentEnd, tail);
    std::vector<OggPacketRef> packets = {{packet.data(), packet.size(), group.granules[0]}};
    for (size_t i = 1; i < group.packets.size(); ++i) {
        packets.push_back({group.packets[i].data(), group.packets[i].size(), group.granules[i]});
    }
    uint32_t pageCount = 0;
    const std::vector<uint8_t> pages =
        layOutOggPages(packets, serial, second.sequence, group.lastFlags, &pageCount);
    const int64_t shift = static_cast<int64_t>(pageCount) - static_cast<int64_t>(group.pages);
    return rewrite(path, source, image.secondPageOffset, &error_, durable,
                   [&](FileWrapper& target) {
                       return target.writeAll(pages.data(), pages.size()) &&
                              copyOggPages(source, group.end, target, serial, shift);
                   });
}

bool OggStreamInfo::save(const DualString& path) {
    return replaceCommentList(
        path,
        [this](const OggHeaderImage& image) {
            std::array<DualString, kSlotCount> slots;
            slots[kSlotTitle] = trimmed(title);
            slots[kSlotArtist] = trimmed(artist);
            slots[kSlotAlbum] = trimmed(album);
            if (trackNumber > 0) {
                slots[kSlotTrackNumber] = DualString(std::to_string(trackNumber).c_str());
            }
            slots[kSlotDate] = trimmed(year);
            slots[kSlotGenre] = trimmed(genre);
            slots[kSlotComment] = trimmed(comment);
            return buildCommentList(image, slots);
        },
        true, kVorbisCommentCodec);
}

bool OggStreamInfo::saveCommentList(const DualString& path,
                                    const std::vector<std::string>& comments, bool durable,
                                    const OggCommentCodec& codec) {
    return replaceCommentList(
        path, [&comments](const OggHeaderImage& image) { return buildWholeList(image, comments); },
        durable, codec);
}
