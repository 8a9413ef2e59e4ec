// One parse of a file's first pages: the comment list and its bounds, the
// packet across pages, the first page behind an ID3v2 tag, the last page.
#include "formats/ogg/ogg_header_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ogg/vorbis_comment_tags.h"
#include "ogg_fixture.h"
#include "test_support.h"

namespace {

using oggfixture::Bytes;
using oggfixture::commentPacket;
using oggfixture::Layout;
using oggfixture::toneWith;

struct Parsed {
    bool ok;
    OggHeaderImage image;
};

// Goes through a real file because the parser takes a FileWrapper. That wrapper is gone when the
// result is examined, so the checks work only on what the image itself holds.
Parsed parse(const Bytes& file) {
    sxtest::TempDir dir;
    sxtest::writeFile(dir.file("f.ogg"), file);
    FileWrapper in(DualString(dir.file("f.ogg").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    Parsed p;
    p.ok = p.image.parse(in);
    return p;
}

// The marker keeps a missing slot apart from one that is present with empty text.
std::string slotText(const OggHeaderImage& image, size_t slot) {
    return image.slots[slot].present() ? sxtest::u8(image.slots[slot].text()) : "<absent>";
}

std::vector<std::string> keptStrings(const OggHeaderImage& image) {
    std::vector<std::string> out;
    for (const auto& comment : image.kept) {
        // A span covers the four-byte length field as well as the string: "TITLE=B" has size 11,
        // and its text begins at offset + 4.
        const OggHeaderImage::Span& span = comment.span;
        out.emplace_back(
            image.commentPacket.begin() + static_cast<std::ptrdiff_t>(span.offset + 4),
            image.commentPacket.begin() + static_cast<std::ptrdiff_t>(span.offset + span.size));
    }
    return out;
}

TEST(OggHeaderImage, FirstOccurrenceFillsASlotAndTheRestIsKept) {
    // Covers the matching rules in one list: field names match in any letter case ("artist"), but
    // a space before the equals sign makes another name. A second TITLE is kept, whereas the
    // second PERFORMER and DESCRIPTION end up neither in a slot nor in the kept list.
    const Parsed p = parse(toneWith(commentPacket(
        "vendor",
        {"TITLE=A", "REPLAYGAIN_TRACK_GAIN=-3.1 dB", "TITLE=B", "PERFORMER=P", "PERFORMER=Q",
         "DESCRIPTION=D", "DESCRIPTION=E", "no equals sign", "artist=x", "ARTIST =spaced"})));
    ASSERT_TRUE(p.ok);
    const OggHeaderImage& image = p.image;
    EXPECT_TRUE(image.listComplete);
    EXPECT_TRUE(image.packetComplete);
    EXPECT_TRUE(image.packetOnSecondPage);
    EXPECT_EQ(image.commentCount, 10u);
    EXPECT_EQ(slotText(image, kSlotVendor), "vendor");
    EXPECT_EQ(slotText(image, kSlotTitle), "A");
    EXPECT_EQ(slotText(image, kSlotArtist), "x");
    EXPECT_EQ(slotText(image, kSlotPerformer), "P");
    EXPECT_EQ(slotText(image, kSlotDescription), "D");
    EXPECT_EQ(slotText(image, kSlotAlbum), "<absent>");
    EXPECT_EQ(keptStrings(image),
              (std::vector<std::string>{"REPLAYGAIN_TRACK_GAIN=-3.1 dB", "TITLE=B",
                                        "no equals sign", "ARTIST =spaced"}));
    // Just before the framing byte, on the second page.
    EXPECT_EQ(image.commentEnd, image.commentPacket.size() - 1);
    // The packet starts right after the second page's header and segment table, so an offset
    // within the packet becomes a file offset by adding those sizes.
    EXPECT_EQ(image.commentEndOffset,
              image.secondPageOffset + 27 + image.secondPage[26] + image.commentEnd);
}

TEST(OggHeaderImage, TheListStopsAtThePacketEnd) {
    struct Case {
        const char* name;
        Bytes packet;
        std::string title;
        std::string artist;
        bool listComplete;
    };
    Bytes lengthPastEnd = commentPacket("v", {"TITLE=t", "ARTIST=a"});
    // The second comment's length field: 7 + 4 + 1 + 4 + 4 + 7.
    lengthPastEnd[27] = 0xFF;
    // The little-endian length changes from 8 to 65535, far past the end of the packet.
    lengthPastEnd[28] = 0xFF;
    Bytes vendorPastEnd = commentPacket("v", {"TITLE=t"});
    // Byte 7 is the low byte of the vendor length, which grows from 1 to 200.
    vendorPastEnd[7] = 200;
    Bytes countCut = commentPacket("v", {});
    // The packet shrinks from 17 to 14 bytes: the framing byte and two of the four count bytes go.
    countCut.resize(countCut.size() - 3);
    // listComplete says whether as many strings as the count claims could be read. A missing
    // framing byte does not clear it, nor do strings beyond the count, which are simply not read:
    // with a count of 1, ARTIST stays absent.
    const Case cases[] = {
        {"count 0xFFFFFFFF", commentPacket("v", {"TITLE=t", "ARTIST=a"}, 0xFFFFFFFFu), "t", "a",
         false},
        {"count past the strings", commentPacket("v", {"TITLE=t"}, 5), "t", "<absent>", false},
        {"length past the end", lengthPastEnd, "t", "<absent>", false},
        {"vendor past the end", vendorPastEnd, "<absent>", "<absent>", false},
        {"count cut off", countCut, "<absent>", "<absent>", false},
        {"no framing byte", commentPacket("v", {"TITLE=t"}, std::nullopt, false), "t", "<absent>",
         true},
        {"count below the strings", commentPacket("v", {"TITLE=t", "ARTIST=a"}, 1), "t", "<absent>",
         true},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(toneWith(c.packet));
        ASSERT_TRUE(p.ok) << c.name;
        EXPECT_EQ(slotText(p.image, kSlotTitle), c.title) << c.name;
        EXPECT_EQ(slotText(p.image, kSlotArtist), c.artist) << c.name;
        EXPECT_EQ(p.image.listComplete, c.listComplete) << c.name;
        // However the list breaks off, its end must stay within the packet.
        EXPECT_LE(p.image.commentEnd, p.image.commentPacket.size()) << c.name;
        EXPECT_TRUE(p.image.hasCommentHeader()) << c.name;
    }
}

TEST(OggHeaderImage, ExaminesTheFirst4096BytesOfAString) {
    // The limit applies to the whole string, name included: 4096 less the 6 bytes of "TITLE="
    // leaves 4090 letters.
    const std::string longTitle = "TITLE=" + std::string(5000, 'a');
    // The explicit length of 9 keeps the zero byte and the "y" behind it in the string. The text
    // is expected to end at the zero, with the slot marked partial.
    const Parsed p =
        parse(toneWith(commentPacket("v", {longTitle, std::string("ALBUM=x\0y", 9), "GENRE=g"})));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(slotText(p.image, kSlotTitle), std::string(4090, 'a'));
    EXPECT_TRUE(p.image.sources[kSlotTitle].partial);
    EXPECT_EQ(slotText(p.image, kSlotAlbum), "x");
    EXPECT_TRUE(p.image.sources[kSlotAlbum].partial);
    EXPECT_EQ(slotText(p.image, kSlotGenre), "g");
    EXPECT_FALSE(p.image.sources[kSlotGenre].partial);
}

TEST(OggHeaderImage, PutsAPacketSpanningPagesTogether) {
    // A page body holds at most 255 * 255 = 65025 bytes, so this comment forces the packet onto at
    // least four pages.
    const std::string big = "COVER=" + std::string(200000, 'c');
    for (const Layout layout : {Layout::Together, Layout::SetupApart}) {
        const Bytes packet = commentPacket("v", {"TITLE=first", big, "ARTIST=last"});
        const Bytes file = toneWith(packet, layout);
        const Parsed p = parse(file);
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.image.packetComplete);
        // False although the packet begins on the second page: the flag requires all of it to be
        // there.
        EXPECT_FALSE(p.image.packetOnSecondPage);
        EXPECT_TRUE(p.image.listComplete);
        EXPECT_EQ(p.image.commentPacket, packet);
        EXPECT_EQ(slotText(p.image, kSlotTitle), "first");
        EXPECT_EQ(slotText(p.image, kSlotArtist), "last");
        // The end of the list maps to the page holding the framing byte.
        const uint64_t end = p.image.commentEndOffset;
        ASSERT_LT(end, file.size());
        // Page headers lie between the pieces of the packet, so adding commentEnd to the packet's
        // start would miss this byte. The framing byte and the text before it prove the mapping.
        EXPECT_EQ(file[end], 1);
        EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(end - 4),
                              file.begin() + static_cast<std::ptrdiff_t>(end)),
                  "last");
    }
}

TEST(OggHeaderImage, APacketCutShortOrInterleavedIsReadAsFarAsItGoes) {
    const std::string big = "COVER=" + std::string(200000, 'c');
    const Bytes file = toneWith(commentPacket("v", {"TITLE=first", big, "ARTIST=last"}));
    const auto pages = oggfixture::pages(file);

    // The cut falls inside the long COVER string: TITLE before it is still found, ARTIST behind it
    // is not.
    const Parsed cut = parse(Bytes(file.begin(), file.begin() + 100000));
    ASSERT_TRUE(cut.ok);
    EXPECT_FALSE(cut.image.packetComplete);
    EXPECT_FALSE(cut.image.listComplete);
    EXPECT_EQ(slotText(cut.image, kSlotTitle), "first");
    EXPECT_EQ(slotText(cut.image, kSlotArtist), "<absent>");

    // A page of another stream between two pages of the packet is passed over.
    Bytes foreign = pages.back().bytes;
    // Byte 14 is the low byte of the page's serial number, so the copy now belongs to a different
    // stream.
    foreign[14] ^= 0x5A;
    Bytes mixed = file;
    // Page 0 holds the identification and page 1 the start of the comment packet, so inserting
    // before page 2 separates the packet's first two pieces.
    mixed.insert(mixed.begin() + static_cast<std::ptrdiff_t>(pages[2].offset), foreign.begin(),
                 foreign.end());
    const Parsed p = parse(mixed);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.image.packetComplete);
    EXPECT_EQ(slotText(p.image, kSlotArtist), "last");

    // A page of the packet that does not say it continues one ends it.
    Bytes unflagged = file;
    // Byte 5 of a page header holds its flags.
    unflagged[pages[2].offset + 5] &= static_cast<uint8_t>(~kOggContinued);
    const Parsed q = parse(unflagged);
    ASSERT_TRUE(q.ok);
    EXPECT_FALSE(q.image.packetComplete);
}

TEST(OggHeaderImage, FindsTheFirstPageBehindAnId3Tag) {
    const Bytes ogg = sxtest::readFile(oggfixture::toneOgg());
    struct Case {
        const char* name;
        Bytes tag;
        bool ok;
        uint64_t offset;
    };
    // Builds a tag header with four size bytes, then pads with zeros to total. The size excludes
    // the 10-byte header, and flag 0x10 announces a footer of 10 more.
    auto id3 = [](uint8_t flags, uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9, size_t total) {
        Bytes tag = {'I', 'D', '3', 4, 0, flags, b6, b7, b8, b9};
        tag.resize(total, 0);
        return tag;
    };
    // In the last case the size byte is 238 and counts in full, so the page is expected at 10 +
    // 238 = 248; masked to seven bits it would be at 120.
    const Case cases[] = {
        {"none", {}, true, 0},
        // 990 = 7 * 128 + 94.
        {"1000 bytes", id3(0, 0, 0, 7, 94, 1000), true, 1000},
        {"with a footer", id3(0x10, 0, 0, 7, 94, 1010), true, 1010},
        {"size past the end", id3(0, 0x7F, 0x7F, 0x7F, 0x7F, 1000), false, 0},
        {"size bytes not masked", id3(0, 0, 0, 0, 0x80 + 0x6E, 248), true, 248},
    };
    for (const Case& c : cases) {
        Bytes file = c.tag;
        file.insert(file.end(), ogg.begin(), ogg.end());
        const Parsed p = parse(file);
        EXPECT_EQ(p.ok, c.ok) << c.name;
        // Also checked for the failing case, where the offset must stay 0.
        EXPECT_EQ(p.image.firstPageOffset, c.offset) << c.name;
        if (c.ok) {
            EXPECT_EQ(p.image.secondPageOffset, c.offset + 58) << c.name;
        }
    }
}

TEST(OggHeaderImage, TakesTheGranuleOfTheLastPageInTheLast11819Bytes) {
    const Bytes ogg = sxtest::readFile(oggfixture::toneOgg());
    const auto pages = oggfixture::pages(ogg);
    // Four seconds at 44100 Hz are about 176400 samples, so the narrowing loses nothing.
    const int32_t last = static_cast<int32_t>(pages.back().granule);
    // Distance from the last page's start to the end of the file. It must not exceed 11819, or the
    // unsigned subtractions in the cases below would wrap.
    const size_t lastPage = ogg.size() - pages.back().offset;
    struct Case {
        const char* name;
        Bytes tail;
        int32_t granule;
    };
    // The tail is added behind the complete tone, moving the last page away from the end. A
    // granule of 0 means none was found: one byte past the window is enough, and so is a bare
    // capture pattern at the very end, which hides the real page before it.
    const Case cases[] = {
        {"at the end", {}, last},
        {"junk after it", Bytes(5000, 'j'), last},
        {"page start 11819 bytes before the end", Bytes(11819 - lastPage, 'j'), last},
        {"one byte further", Bytes(11820 - lastPage, 'j'), 0},
        {"a capture pattern in the last four bytes", {'O', 'g', 'g', 'S'}, 0},
    };
    for (const Case& c : cases) {
        Bytes file = ogg;
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        const Parsed p = parse(file);
        ASSERT_TRUE(p.ok) << c.name;
        EXPECT_EQ(p.image.lastGranule, c.granule) << c.name;
    }
}

TEST(OggHeaderImage, RejectsWhatIsNoOggVorbisFile) {
    const Bytes ogg = sxtest::readFile(oggfixture::toneOgg());
    Bytes capture = ogg;
    capture[3] = 'T';
    Bytes identification = ogg;
    // The page header takes 27 + 1 bytes and the packet type one more, so the name starts at byte
    // 29.
    identification[29] = 'X';  // "vorbis" of the identification header
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"garbage", Bytes(3000, 0xA5)},
        {"capture pattern", capture},
        {"identification", identification},
        {"only the capture pattern", {'O', 'g', 'g', 'S'}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse(c.file).ok) << c.name;
    }
    sxtest::TempDir dir;
    // Opening a file that does not exist leaves a wrapper that can still be passed on; parse has
    // to report the failure.
    FileWrapper missing(DualString(dir.file("none").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    OggHeaderImage image;
    EXPECT_FALSE(image.parse(missing));
}

// A read that fails (the memory file's first page is not mapped) is told as
// such, not as a file of another type.
TEST(OggHeaderImage, AFailingReadIsNoParse) {
    const DualString memory("/proc/self/mem");
    FileWrapper file(memory, GENERIC_READ, 3, OPEN_EXISTING);
    OggHeaderImage image;
    EXPECT_FALSE(image.parse(file));
    EXPECT_EQ(file.error(), E_READ_FAULT);
    TagList tags;
    // The tag reader opens the path itself and must pass on the same error code.
    EXPECT_EQ(VorbisCommentTags::read(memory, &tags), E_READ_FAULT);
}

TEST(OggHeaderImage, ASecondPageWithoutCommentHeaderParsesWithNoComments) {
    Bytes file = sxtest::readFile(oggfixture::toneOgg());
    // Adding the segment count in byte 26 to the fixed 27 bytes reaches the first byte of the
    // second page's body.
    file[58 + 27 + file[58 + 26]] = 5;  // packet type 5 instead of 3
    const Parsed p = parse(file);
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.image.hasCommentHeader());
    // Zero stands for no comment list, since a real one cannot end at the start of the file.
    EXPECT_EQ(p.image.commentEndOffset, 0u);
    EXPECT_FALSE(p.image.slots[kSlotVendor].present());
}

}  // namespace
