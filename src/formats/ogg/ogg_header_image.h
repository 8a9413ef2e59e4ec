// The working state of one parse of an Ogg Vorbis file's first pages: the page
// images, the identification header and the comment list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/ogg/ogg_page.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"

// The header packets of a codec in Ogg whose comments are a Vorbis comment
// list: Vorbis (identification, comments, codebooks) or Opus (OpusHead,
// OpusTags).
struct OggCommentCodec {
    // The signatures that start the identification and the comment packet.
    std::string_view identification;
    std::string_view comment;
    // The identification packet's size when it is fixed (30 for Vorbis);
    // 0: the first page holds it alone.
    uint32_t identificationSize = 0;
    // The header packets before the audio.
    int headerPackets = 0;
};

extern const OggCommentCodec kVorbisCommentCodec;
extern const OggCommentCodec kOpusCommentCodec;

// The comment fields, in slot order (slot 0 is the vendor string).
enum OggSlot : size_t {
    kSlotVendor = 0,
    kSlotTitle,
    kSlotArtist,
    kSlotAlbum,
    kSlotTrackNumber,
    kSlotDate,
    kSlotGenre,
    kSlotComment,
    kSlotPerformer,
    kSlotDescription,
    kSlotCount
};

// The comment name of each slot (nullptr for the vendor).
extern const char* const kOggSlotNames[kSlotCount];

class OggHeaderImage {
  public:
    // Bytes of a comment string that are examined.
    static constexpr uint32_t kExamined = 4096;
    // Comment packets larger than this are taken as damaged.
    static constexpr size_t kMaxCommentPacket = size_t{256} << 20;

    // A run of the comment packet: a whole comment with its length field.
    struct Span {
        size_t offset = 0;
        size_t size = 0;
    };
    // Where the text of a slot came from.
    struct SlotSource {
        Span span;
        // The read value is not all of the comment: it was longer than
        // kExamined bytes, held a zero byte, or its UTF-8 broke off.
        bool partial = false;
    };

    // Parses the file from its start; false when it is no Ogg file of the
    // codec (no "OggS" at the first page, no identification header) and when
    // a read failed (file.error() then tells). A second page without a
    // comment header still parses, with no comments.
    bool parse(FileWrapper& file, const OggCommentCodec& codec = kVorbisCommentCodec);

    // True when the second page's body starts with the comment signature.
    bool hasCommentHeader() const { return commentEndOffset != 0; }
    // The file position of a byte of the comment packet.
    uint64_t filePositionOf(size_t packetOffset) const;

    uint8_t firstPage[kOggHeaderImageSize] = {};
    uint8_t secondPage[kOggHeaderImageSize] = {};
    uint8_t identification[30] = {};
    // The codec's comment signature, as the file holds it.
    uint8_t commentSignature[8] = {};
    size_t commentSignatureSize = 0;
    uint32_t commentCount = 0;
    std::array<DualString, kSlotCount> slots;
    uint64_t fileSize = 0;
    int32_t lastGranule = 0;
    uint64_t firstPageOffset = 0;
    uint64_t secondPageOffset = 0;
    // Just after the last comment string; 0 without a comment header.
    uint64_t commentEndOffset = 0;

    // The comment packet, put together from the pages it spans.
    std::vector<uint8_t> commentPacket;
    // The packet's last segment was found (the file did not end first).
    bool packetComplete = false;
    // The packet ends within the second page.
    bool packetOnSecondPage = false;
    // The list ended after the number of comments its count gives, within the
    // packet; a count or a length past the packet's end leaves it false.
    bool listComplete = false;
    // Packet offset just after the last comment string.
    size_t commentEnd = 0;
    // The vendor string's bytes.
    Span vendor;
    // A comment of the file that is not the first of a field.
    struct Kept {
        Span span;
        // The field it repeats; kSlotCount for a comment of no field.
        size_t slot = kSlotCount;
    };
    // Comments that are no slot field, and repeats of a field after
    // its first occurrence, in file order (PERFORMER and DESCRIPTION repeats
    // are not kept).
    std::vector<Kept> kept;
    std::array<SlotSource, kSlotCount> sources;

  private:
    struct PageRun {
        size_t packetOffset;
        uint64_t filePosition;
        size_t size;
    };

    uint64_t locateFirstPage(FileWrapper& file) const;
    void readCommentPacket(FileWrapper& file, uint64_t bodyOffset);
    void readCommentList();
    void handleString(uint64_t index, Span span);
    void findLastGranule(FileWrapper& file);

    std::vector<PageRun> runs_;
};
