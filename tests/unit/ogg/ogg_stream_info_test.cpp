// Loading the stream properties and fields, and rewriting the comment header.
#include "formats/ogg/ogg_stream_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/ogg/ogg_page.h"
#include "ogg_fixture.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using oggfixture::Bytes;
using oggfixture::commentPacket;
using oggfixture::commentStrings;
using oggfixture::Layout;
using oggfixture::toneWith;
using Strings = std::vector<std::string>;

// Turns an Ogg file held in memory into a file on disk, since OggStreamInfo works on paths, and
// brings the outcome back as plain values. load() serves the reading tests, while save() runs a
// write on a copy and hands back the bytes that result. comments() and expectSameAudio() then
// split those bytes into packets, so that a test can check the comment header apart from the rest.
// A test that doesn't pass `ok` can't tell a failed load from an empty result, except by the
// values it then compares.
OggStreamInfo load(const Bytes& file, bool* ok = nullptr) {
    sxtest::TempDir dir;
    sxtest::writeFile(dir.file("f.ogg"), file);
    OggStreamInfo info;
    const bool loaded = info.load(DualString(dir.file("f.ogg").c_str()));
    if (ok != nullptr) {
        *ok = loaded;
    }
    return info;
}

// Absent and empty fields must stay distinct, because "TITLE=" loads as an empty value while a
// missing comment loads as no value. The marker keeps the two apart in comparisons.
std::string text(const DualString& s) {
    return s.present() ? sxtest::u8(s.text()) : "<absent>";
}

// The result of save() and the bytes found at the path afterwards, which are kept on failure too
// so that a test can show the file was left alone.
struct Saved {
    bool ok;
    Bytes file;
};

// Saves a copy of `file` with the fields `set` gives a fresh (or, with
// `loadFirst`, a loaded) stream info. No temporary file may stay behind.
Saved save(const Bytes& file, const std::function<void(OggStreamInfo&)>& set,
           bool loadFirst = false) {
    sxtest::TempDir dir;
    const std::string path = dir.file("f.ogg");
    sxtest::writeFile(path, file);
    OggStreamInfo info;
    // A fresh info has only the fields that `set` assigns, so the file's own field comments are
    // dropped by the save. A loaded info also carries the values read, which lets a test change
    // one field and watch what happens to the others.
    if (loadFirst) {
        EXPECT_TRUE(info.load(DualString(path.c_str())));
    }
    set(info);
    // The braces evaluate their items from left to right, so the file is read only after
    // info.save() has returned. With parentheses or separate function arguments that order would
    // not be guaranteed.
    Saved s{info.save(DualString(path.c_str())), sxtest::readFile(path)};
    EXPECT_EQ(sxtest::listDir(dir.path()), Strings{"f.ogg"});
    return s;
}

// `skip` is the number of bytes in front of the first Ogg page, such as the length of an ID3 tag.
// The first string commentStrings() gives is the vendor, so it is dropped and only the comments
// remain.
Strings comments(const Bytes& file, size_t skip = 0) {
    const auto packets = oggfixture::packets(file, skip);
    // A Vorbis stream starts with three header packets: identification, comment and setup. With
    // fewer, packets[1] might not exist, so the test is marked as failed and an empty list is
    // returned instead of indexing.
    if (packets.size() < 3) {
        ADD_FAILURE() << "no headers";
        return {};
    }
    Strings all = commentStrings(packets[1]);
    return Strings(all.begin() + 1, all.end());
}

// Every packet but the comment header is the same in both files.
void expectSameAudio(const Bytes& before, const Bytes& after, size_t skip = 0) {
    auto a = oggfixture::packets(before, skip);
    auto b = oggfixture::packets(after, skip);
    // A failed ASSERT leaves only this helper, not the test that called it. It still has to come
    // before the erase calls, which need a second packet in both lists.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 3u);
    // Packet 1 is the comment header, the one packet a save may change. Packets are compared
    // rather than pages, so a new split into pages doesn't count as a difference.
    a.erase(a.begin() + 1);
    b.erase(b.begin() + 1);
    EXPECT_TRUE(a == b);
}

// Read once and kept for the whole run, as several tests use the same bytes. Tests that alter the
// file work on a copy.
const Bytes& tone() {
    static const Bytes file = sxtest::readFile(oggfixture::toneOgg());
    return file;
}

TEST(OggStreamInfo, LoadsTheStreamProperties) {
    bool ok = false;
    const OggStreamInfo info = load(tone(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.channels(), 2);
    EXPECT_EQ(info.sampleRate(), 44100u);
    EXPECT_EQ(info.totalSamples(), 4 * 44100);
    EXPECT_EQ(info.durationSeconds(), 4.0);
    EXPECT_EQ(info.fileSize(), tone().size());
    EXPECT_EQ(info.firstPageOffset(), 0u);
    // The first page takes 28 bytes (27 of header and one lacing value), and the nominal bit rate
    // is at byte 20 of the identification packet, so it starts at 48. It is little-endian; the
    // three low bytes are enough for rates below 16 777 216 bit/s.
    const uint32_t nominal = tone()[48] | (tone()[49] << 8) | (tone()[50] << 16);
    EXPECT_EQ(info.nominalKbps(), nominal / 1000);
    // Bytes per second times 0.008 gives kilobits per second, and the cast cuts the fraction off
    // instead of rounding.
    EXPECT_EQ(info.averageBitrateKbps(),
              static_cast<uint16_t>(static_cast<double>(tone().size()) / 4 * 0.008));
    EXPECT_NE(text(info.vendor).find("Xiph.Org libVorbis"), std::string::npos);
    EXPECT_EQ(text(info.title), "<absent>");
}

TEST(OggStreamInfo, ReadsTheFields) {
    // Longer than the 4096 bytes of a comment that a read looks at. "DATE=" uses 5 of them, which
    // leaves the 4091 characters expected below. In the track cases, 300 is 256 + 44, so its low 8
    // bits give 44.
    const std::string longValue(5000, 'L');
    const struct {
        const char* name;
        Strings comments;
        const char* field;
        std::string expected;
    } cases[] = {
        {"lower-case name", {"artist=Someone"}, "artist", "Someone"},
        {"space before the equals sign", {"ARTIST =Someone"}, "artist", "<absent>"},
        {"performer stands in", {"PERFORMER=P"}, "artist", "P"},
        {"artist wins over performer", {"PERFORMER=P", "ARTIST=A"}, "artist", "A"},
        {"description stands in", {"DESCRIPTION=D"}, "comment", "D"},
        {"comment wins over description", {"COMMENT=C", "DESCRIPTION=D"}, "comment", "C"},
        {"date", {"DATE=2001-05-06"}, "year", "2001-05-06"},
        {"spaces trimmed", {"  TITLE=  padded  "}, "title", "padded"},
        {"empty value", {"TITLE="}, "title", ""},
        {"first of two", {"TITLE=one", "TITLE=two"}, "title", "one"},
        {"two-byte UTF-8", {"TITLE=caf\xC3\xA9"}, "title", "caf\xC3\xA9"},
        {"four-byte UTF-8", {"TITLE=\xF0\x9D\x84\x9E!"}, "title", "\xF0\x9D\x84\x9E!"},
        {"cut after a lead byte", {"TITLE=ab\xC3"}, "title", "ab"},
        {"Latin-1 stops decoding", {"GENRE=Caf\xE9 au lait"}, "genre", "Caf"},
        {"longest value", {"DATE=" + longValue}, "year", std::string(4091, 'L')},
        {"track with total", {"TRACKNUMBER=7/12"}, "track", "7"},
        {"track low 8 bits", {"TRACKNUMBER=300"}, "track", "44"},
        {"track absent", {}, "track", "0"},
    };
    // Each case is loaded from its own file, so no value can carry over from the case before. A
    // field name not listed in the chain falls through to the track number, which is compared as
    // decimal text.
    for (const auto& c : cases) {
        const OggStreamInfo info = load(toneWith(commentPacket("v", c.comments)));
        const std::string field = c.field;
        const std::string got = field == "artist"    ? text(info.artist)
                                : field == "comment" ? text(info.comment)
                                : field == "year"    ? text(info.year)
                                : field == "title"   ? text(info.title)
                                : field == "genre"   ? text(info.genre)
                                                     : std::to_string(info.trackNumber);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// With no last page to give a sample count, the duration comes from size and nominal rate: 1 000
// 000 * 8 / 128 000 = 62.5, cut to 62 whole seconds. The average rate then uses the cut value.
TEST(OggStreamInfo, DurationFromTheNominalBitRateWithoutALastPage) {
    // Headers of a stereo file, then 1 000 000 bytes in all with no page.
    auto make = [](uint32_t nominal, uint32_t rate, uint8_t channels) {
        Bytes file = toneWith(commentPacket("v", {}));
        const auto pages = oggfixture::pages(file);
        // Cutting at the third page drops all pages after the first two, and the filler of 'x'
        // holds no page mark that a search for the last page could find.
        file.resize(pages[2].offset);
        file.resize(1000000, 'x');
        for (int i = 0; i < 4; ++i) {
            // Both values are stored low byte first, at bytes 20 and 12 of the identification
            // packet, which starts at 28. The page checksum isn't renewed, so these expectations
            // also rely on load() reading the properties without insisting on it.
            file[28 + 20 + i] = static_cast<uint8_t>(nominal >> (8 * i));
            file[28 + 12 + i] = static_cast<uint8_t>(rate >> (8 * i));
        }
        file[28 + 11] = channels;
        return file;
    };
    const OggStreamInfo info = load(make(128000, 44100, 2));
    EXPECT_EQ(info.totalSamples(), 0);
    EXPECT_EQ(info.durationSeconds(), 62.0);
    EXPECT_EQ(info.averageBitrateKbps(), 129);  // 1 000 000 / 62 * 0.008

    // All bits set is -1 as a signed number, which stands for a rate that isn't given. It must
    // read as 0, and with neither a rate nor a last page the duration and the average are 0 as
    // well.
    const OggStreamInfo unset = load(make(0xFFFFFFFFu, 44100, 2));
    EXPECT_EQ(unset.nominalKbps(), 0);
    EXPECT_EQ(unset.durationSeconds(), 0.0);
    EXPECT_EQ(unset.averageBitrateKbps(), 0);

    // Rates above 65535 Hz are kept whole.
    EXPECT_EQ(load(make(128000, 96000, 2)).sampleRate(), 96000u);
}

TEST(OggStreamInfo, AnId3TagInFrontIsFoundSkippedAndKept) {
    // The last four bytes hold the size with 7 bits each: 7 * 128 + 94 = 990. The 10 bytes of the
    // tag header aren't counted in it, so the first page starts at 1000.
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 7, 94};  // 990 bytes after the header
    tag.resize(1000, 0);
    // A byte other than zero inside the padding shows that the tag is copied, since a tag built
    // anew with zeros would differ here.
    tag[500] = 0x42;
    Bytes file = tag;
    file.insert(file.end(), tone().begin(), tone().end());

    const OggStreamInfo info = load(file);
    EXPECT_EQ(info.firstPageOffset(), 1000u);
    // The tag's 1000 bytes must not count as audio, so the average is the same as for the file
    // without it.
    EXPECT_EQ(info.averageBitrateKbps(), load(tone()).averageBitrateKbps());

    const Saved s = save(file, [](OggStreamInfo& i) { i.title = u"Tagged"; });
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(Bytes(s.file.begin(), s.file.begin() + 1000), tag);
    EXPECT_EQ(comments(s.file, 1000), Strings{"TITLE=Tagged"});
    expectSameAudio(file, s.file, 1000);
}

TEST(OggStreamInfo, WritesTheTableFieldsInOrder) {
    // The fields are set in the reverse of the order expected in the file, which shows that the
    // order comes from the writer and not from the assignments. The empty album gives no comment,
    // and the spaces around the note are trimmed.
    const Saved s = save(toneWith(commentPacket("vendor x", {"TITLE=old"})), [](OggStreamInfo& i) {
        i.comment = u"  note ";
        i.genre = u"Rock";
        i.year = u"1999";
        i.trackNumber = 7;
        i.album = u"";
        i.artist = u"Caf\u00E9 \U0001D11E";
        i.title = u"T";
    });
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(comments(s.file),
              (Strings{"TITLE=T", "ARTIST=Caf\xC3\xA9 \xF0\x9D\x84\x9E", "TRACKNUMBER=7",
                       "DATE=1999", "GENRE=Rock", "COMMENT=note"}));
    const OggStreamInfo back = load(s.file);
    EXPECT_EQ(back.artist.text(), u"Caf\u00E9 \U0001D11E");
    // The stream info was never loaded and no vendor was set, so the vendor text must have come
    // from the file being rewritten.
    EXPECT_EQ(text(back.vendor), "vendor x");
}

TEST(OggStreamInfo, NoFieldsLeaveTheVendorAndZeroComments) {
    const Bytes file = toneWith(commentPacket("vendor", {"TITLE=a", "ARTIST=b"}));
    // Nothing is set and nothing was loaded, so every field is absent, and an absent field removes
    // its comment from the file.
    const Saved s = save(file, [](OggStreamInfo&) {});
    ASSERT_TRUE(s.ok);
    const auto packets = oggfixture::packets(s.file);  // every checksum checked
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(packets[1], commentPacket("vendor", {}));
    expectSameAudio(file, s.file);
}

TEST(OggStreamInfo, KeepsEveryOtherCommentInOrderAfterTheFields) {
    const Bytes file = toneWith(commentPacket(
        "v", {"REPLAYGAIN_TRACK_GAIN=-3.20 dB", "ARTIST=One", "MUSICBRAINZ_TRACKID=abc",
              "PERFORMER=P", "ARTIST=Two", "DESCRIPTION=D", "PERFORMER=Q", "title=lower",
              "METADATA_BLOCK_PICTURE=AAAA", "no equals"}));
    const Saved s = save(
        file, [](OggStreamInfo& i) { i.artist = u"New"; }, true);
    ASSERT_TRUE(s.ok);
    // ARTIST got a new value: it replaces both ARTIST comments.
    EXPECT_EQ(comments(s.file),
              (Strings{"TITLE=lower", "ARTIST=New", "COMMENT=D", "REPLAYGAIN_TRACK_GAIN=-3.20 dB",
                       "MUSICBRAINZ_TRACKID=abc", "METADATA_BLOCK_PICTURE=AAAA", "no equals"}));
    // A second save with what a read gives changes nothing.
    const Saved again = save(
        s.file, [](OggStreamInfo&) {}, true);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.file, s.file);
}

TEST(OggStreamInfo, AValueReadOnlyInPartIsWrittenBackWhole) {
    const std::string longComment = "COMMENT=" + std::string(6000, 'c');
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 6 for "ALBUM=", then 'a', the zero and 'b' make 9.
    const std::string zero("ALBUM=a\0b", 9);
    const std::string latin = "GENRE=Caf\xE9";
    const Bytes file = toneWith(commentPacket("v", {longComment, zero, latin, "TITLE=t"}));
    // The loaded comment and genre are shorter than what the file holds. As these fields weren't
    // changed, their original bytes must be written, or saving a new title would cut them for
    // good.
    const Saved kept = save(
        file, [](OggStreamInfo& i) { i.title = u"changed"; }, true);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(comments(kept.file), (Strings{"TITLE=changed", zero, latin, longComment}));
    // Once the field itself is changed, the new value takes the place of the long comment,
    // including the part that was never read.
    const Saved replaced = save(
        file, [](OggStreamInfo& i) { i.comment = u"short"; }, true);
    ASSERT_TRUE(replaced.ok);
    EXPECT_EQ(comments(replaced.file), (Strings{"TITLE=t", zero, latin, "COMMENT=short"}));
}

TEST(OggStreamInfo, ASmallerOrLargerHeaderChangesOnlyTheSecondPage) {
    const Bytes file = toneWith(commentPacket("v", {"TITLE=" + std::string(500, 't')}));
    const auto before = oggfixture::pages(file);
    // All three sizes keep the comment header within one page, which holds at most 255 * 255 = 65
    // 025 bytes. So the page count stays the same and later pages need no new numbers.
    for (const size_t length : {size_t{1}, size_t{2000}, size_t{30000}}) {
        const std::u16string title(length, u'n');
        const Saved s = save(file, [&](OggStreamInfo& i) { i.title = DualString(title); });
        ASSERT_TRUE(s.ok);
        const auto after = oggfixture::pages(s.file);
        ASSERT_EQ(after.size(), before.size()) << length;
        // By the difference of the packets and of their lacing values.
        EXPECT_EQ(static_cast<int64_t>(s.file.size()) - static_cast<int64_t>(file.size()),
                  static_cast<int64_t>(length) - 500 +
                      (static_cast<int64_t>(after[1].segments) - before[1].segments));
        for (size_t p = 0; p < before.size(); ++p) {
            EXPECT_EQ(after[p].sequence, before[p].sequence);
            EXPECT_EQ(after[p].granule, before[p].granule);
            // Page 1 holds the comment header and so differs. Every other page must match to the
            // byte, its checksum included.
            if (p != 1) {
                EXPECT_EQ(after[p].bytes, before[p].bytes) << "page " << p;
            }
        }
        EXPECT_EQ(comments(s.file), Strings{"TITLE=" + std::string(length, 'n')});
    }
}

TEST(OggStreamInfo, APacketOf255BytesIsLacedAs255And0) {
    // 7 + 4 + 1 + 4 + 4 + title + 1 framing = 255.
    const std::string title = "TITLE=" + std::string(255 - 21 - 6, 'x');
    const Bytes file = toneWith(commentPacket("v", {}));
    const Saved s =
        save(file, [&](OggStreamInfo& i) { i.title = DualString(sxtest::u16(title.substr(6))); });
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(oggfixture::packets(s.file)[1].size(), 255u);
    // The second page starts at 58 and its lacing values at 58 + 27. A packet ends at the first
    // value below 255, so one of exactly 255 bytes needs a 0 after it; without that, the next
    // packet would be read as its continuation.
    EXPECT_EQ(s.file[58 + 27], 255);
    EXPECT_EQ(s.file[58 + 28], 0);
    expectSameAudio(file, s.file);
}

TEST(OggStreamInfo, AHeaderSpanningPagesIsPagedAnewAndLaterPagesRenumbered) {
    const std::string cover = "METADATA_BLOCK_PICTURE=" + std::string(200000, 'p');
    const struct {
        const char* name;
        Bytes file;
        std::u16string comment;
        Strings expected;
    } cases[] = {
        {"grows across pages",
         toneWith(commentPacket("v", {"TITLE=t"})),
         std::u16string(70000, u'c'),
         {"TITLE=t", "COMMENT=" + std::string(70000, 'c')}},
        {"grows, setup on its own page",
         toneWith(commentPacket("v", {}), Layout::SetupApart),
         std::u16string(70000, u'c'),
         {"COMMENT=" + std::string(70000, 'c')}},
        {"spanning stays spanning",
         toneWith(commentPacket("v", {"TITLE=t", cover})),
         u"new",
         {"TITLE=t", "COMMENT=new", cover}},
        {"spanning with the setup apart",
         toneWith(commentPacket("v", {cover}), Layout::SetupApart),
         u"new",
         {"COMMENT=new", cover}},
        {"shrinks to one page",
         toneWith(commentPacket("v", {"COMMENT=" + std::string(200000, 'c')})),
         u"small",
         {"COMMENT=small"}},
    };
    // The info is loaded first so that TITLE and the cover are carried over while only the comment
    // changes. 70 000 characters exceed the 65 025 bytes of a page and force a second one, while
    // the 200 000-byte values need at least four.
    for (const auto& c : cases) {
        const Saved s = save(
            c.file, [&](OggStreamInfo& i) { i.comment = DualString(c.comment); }, true);
        ASSERT_TRUE(s.ok) << c.name;
        EXPECT_EQ(comments(s.file), c.expected) << c.name;
        expectSameAudio(c.file, s.file);
        const auto pages = oggfixture::pages(s.file);
        for (size_t p = 0; p < pages.size(); ++p) {
            // Page numbers must run on without a gap, since a gap tells a decoder that a page was
            // lost. When the header takes more or fewer pages than before, all later ones have to
            // be numbered again.
            EXPECT_EQ(pages[p].sequence, p) << c.name;
            bool packetEnds = false;
            for (uint32_t k = 0; k < pages[p].segments; ++k) {
                // A lacing value below 255 marks the end of a packet. A page with none lies wholly
                // inside one packet, and Ogg requires -1 as its granule position.
                packetEnds = packetEnds || pages[p].bytes[27 + k] < 255;
            }
            if (!packetEnds) {
                EXPECT_EQ(pages[p].granule, -1) << c.name << " page " << p;
            }
        }
        // The audio pages keep their bytes apart from number and checksum.
        const auto old = oggfixture::pages(c.file);
        // Counted from the end, because the number of header pages in front may have changed.
        // Bytes 18 to 25 of a page are its number and checksum, so the comparison starts at 26,
        // and the granule position, which lies before that, is compared on its own.
        for (size_t k = 1; k <= 3; ++k) {
            const auto& a = old[old.size() - k];
            const auto& b = pages[pages.size() - k];
            EXPECT_EQ(Bytes(a.bytes.begin() + 26, a.bytes.end()),
                      Bytes(b.bytes.begin() + 26, b.bytes.end()))
                << c.name;
            EXPECT_EQ(a.granule, b.granule) << c.name;
        }
    }
}

TEST(OggStreamInfo, TrackNumbers) {
    const Bytes file = toneWith(commentPacket("v", {"TRACKNUMBER=3"}));
    const Saved seven = save(file, [](OggStreamInfo& i) { i.trackNumber = 7; });
    EXPECT_EQ(comments(seven.file), Strings{"TRACKNUMBER=7"});
    // Writing keeps the whole number, although a read of the same comment would give only its low
    // 8 bits, 44.
    const Saved wide = save(file, [](OggStreamInfo& i) { i.trackNumber = 300; });
    EXPECT_EQ(comments(wide.file), Strings{"TRACKNUMBER=300"});
    // 0 is also what a file without a track number loads as, so it is written as no comment at
    // all.
    const Saved none = save(file, [](OggStreamInfo& i) { i.trackNumber = 0; });
    EXPECT_EQ(comments(none.file), Strings{});
}

// Damage after the header pages was there before: it is copied as it is.
TEST(OggStreamInfo, WritesFilesCutAfterTheirHeaders) {
    const Bytes good = toneWith(commentPacket("v", {"TITLE=t"}));
    const Bytes spanning = toneWith(commentPacket("v", {std::string(100000, 'c')}));
    // A comment header over several pages, and no end-of-stream page.
    Bytes open = spanning;
    const size_t last = oggfixture::pages(spanning).back().offset;
    // Bit 4 in byte 5 of the page header marks the end of the stream. The checksum covers that
    // byte and is computed with its own field at zero, so the field is cleared first and then
    // filled in.
    open[last + 5] &= static_cast<uint8_t>(~4);
    putLe32(open.data() + last + 22, 0);
    putLe32(open.data() + last + 22, oggPageChecksum(open.data() + last, open.size() - last));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"no end-of-stream page", open},
        {"cut inside an audio page", Bytes(good.begin(), good.end() - 100)},
        {"cut after a spanning packet",
         Bytes(spanning.begin(),
               spanning.begin() +
                   static_cast<std::ptrdiff_t>(oggfixture::pages(spanning)[3].offset + 9))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One title fits in the page and the other forces the header over several, so each kind of
        // damage is met by both ways of rewriting.
        for (const std::u16string& title : {std::u16string(u"x"), std::u16string(70000, u'x')}) {
            const Saved s = save(c.file, [&](OggStreamInfo& i) { i.title = title.c_str(); });
            ASSERT_TRUE(s.ok);
            // A read looks at 4096 bytes of a comment, "TITLE=" included.
            const std::u16string read = load(s.file).title.text();
            EXPECT_EQ(read.size(), std::min<size_t>(title.size(), 4090));
            EXPECT_TRUE(read == title.substr(0, read.size()));
            // At most one old title character is replaced, so a smaller file would mean that some
            // of the damaged tail was dropped.
            EXPECT_GE(s.file.size(), c.file.size() + title.size() - 1);
        }
    }
}

TEST(OggStreamInfo, RefusesToWriteWhatItCannotRewriteWhole) {
    const Bytes good = toneWith(commentPacket("v", {"TITLE=t"}));
    const auto pages = oggfixture::pages(good);
    Bytes noHeader = good;
    // The byte at 58 + 26 counts the lacing values, so this index is the first byte after them,
    // the packet type. A comment header has type 3 there.
    noHeader[58 + 27 + noHeader[58 + 26]] = 5;
    Bytes otherSerial = good;
    // Bytes 14 to 17 of a page hold the serial number of its stream, so the second page no longer
    // belongs to the stream the first one opened.
    otherSerial[58 + 14] ^= 1;
    const Bytes spanning = toneWith(commentPacket("v", {std::string(100000, 'c')}));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"no comment header", noHeader},
        {"count 0xFFFFFFFF", toneWith(commentPacket("v", {"TITLE=t"}, 0xFFFFFFFFu))},
        {"second page of another stream", otherSerial},
        {"cut inside the second page", Bytes(good.begin(), good.begin() + 1000)},
        {"cut inside a spanning packet", Bytes(spanning.begin(), spanning.begin() + 70000)},
    };
    for (const auto& c : cases) {
        const Saved s = save(c.file, [](OggStreamInfo& i) { i.title = u"x"; });
        EXPECT_FALSE(s.ok) << c.name;
        // A refused save must leave the original bytes in place, not a file written halfway.
        EXPECT_EQ(s.file, c.file) << c.name;
    }
    sxtest::TempDir dir;
    OggStreamInfo info;
    // With no file to rewrite, save() fails and must not create one, not even a temporary one.
    EXPECT_FALSE(info.save(DualString(dir.file("missing.ogg").c_str())));
    EXPECT_EQ(sxtest::listDir(dir.path()), Strings{});
    (void)pages;
}

}  // namespace
