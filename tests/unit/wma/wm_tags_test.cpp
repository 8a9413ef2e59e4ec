/*
 * Checks reading, writing and clearing the tags of a WMA file through WmTags::readWrite(), where
 * the record's operation is 0 to read, 1 to write, 2 to clear and 3 to read and also probe the
 * audio format. Names and values travel as two parallel lists of zero-terminated strings, with the
 * count in the record; the track number has its own field as well. Tests write through one route
 * and check through another, such as the raw attributes, so a matching mistake in reader and
 * writer doesn't cancel out. The last part damages a good file in many ways and requires failure
 * without any change to the file or its folder.
 */
#include "formats/wma/wm_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "formats/wma/wm_pictures.h"
#include "wm_test_files.h"

namespace {

using sxtest::TempDir;
using sxtest::utf16z;
using wmtest::le;
using wmtest::set;

TEST(WmTags, ListsTextFormsAndLeavesBinaryOut) {
    TempDir dir;
    const std::string path = wmtest::makeFile(dir.file("t.wma"));
    ASSERT_EQ(wmtest::edit(path,
                           [](HeaderInfo& info) {
                               set(info, u"Title", AttrType::String, utf16z(u"Song"));
                               set(info, u"WM/AlbumTitle", AttrType::String, utf16z(u"Album"));
                               set(info, u"Blob", AttrType::Binary, {1, 2, 3, 4});
                               set(info, u"Max", AttrType::Dword, le(4294967295u, 4));
                               set(info, u"IsVBR", AttrType::Bool, le(1, 4));
                               set(info, u"Off", AttrType::Bool, le(0, 4));
                               set(info, u"Big", AttrType::Qword, le((1ull << 40) + 5, 8));
                               set(info, u"Small", AttrType::Word, le(513, 2));
                               set(info, u"Id", AttrType::Guid, std::vector<uint8_t>(16, 9));
                               set(info, u"Empty", AttrType::String, {});
                           }),
              S_OK);
    const wmtest::Read r = wmtest::readTags(path);
    ASSERT_EQ(r.status, 0);
    // Duration, Bitrate and the ten set here; the binary one is left out,
    // so the last entry of each list is empty.
    ASSERT_EQ(r.record.attributeCount, 12u);
    // The order is that of the attributes in the file, apart from the GUID. Max shows that a DWORD
    // is unsigned, since a signed one would print -1. Big is 2^40 + 5 and needs more than 32 bits.
    // Small is stored as the bytes 01 02, which would read as 258 in the wrong order.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Duration", std::to_string(r.record.duration)},
        {"Bitrate", "128000"},
        {"Title", "Song"},
        {"WM/AlbumTitle", "Album"},
        {"Max", "4294967295"},
        {"IsVBR", "true"},
        {"Off", "false"},
        {"Big", "1099511627781"},
        {"Small", "513"},
        {"Empty", ""},
        {"Id", ""},  // GUIDs live in the Metadata Library, listed last
        {"", ""},
    };
    EXPECT_EQ(r.pairs, expected);
    EXPECT_EQ(r.record.bitrate, 128000u);
    // The duration counts units of 100 nanoseconds, so dividing by 1e7 gives seconds. The
    // tolerance is half a millisecond.
    const double seconds = std::stod(sxtest::probedDuration(path));
    EXPECT_NEAR(static_cast<double>(r.record.duration) / 1e7, seconds, 0.0005);
    // -1 means that the attribute is absent, as distinct from 0, which the next test expects for a
    // text without a number.
    EXPECT_EQ(r.record.trackNumber, -1);
    EXPECT_EQ(r.record.genreId, -1);
    EXPECT_EQ(r.record.pictureCount, 0u);
    EXPECT_EQ(r.record.pictureDescriptions, nullptr);
}

TEST(WmTags, ReadsNumberAttributes) {
    struct Case {
        const char* what;
        AttrType type;
        std::vector<uint8_t> value;
        int32_t track;  // as WM/TrackNumber
        int32_t genre;  // as WM/GenreID
    };
    // Text is read up to the first character that is not a digit, so "5/12" gives 5 and "x" gives
    // 0. A QWORD keeps its low 32 bits: 0x100000007 gives 7. For types that hold no number the two
    // fields differ: the track becomes 0, while the genre stays at -1 as if it were absent.
    const std::vector<Case> cases = {
        {"string 5/12", AttrType::String, utf16z(u"5/12"), 5, 5},
        {"string x", AttrType::String, utf16z(u"x"), 0, 0},
        {"empty string", AttrType::String, utf16z(u""), 0, 0},
        {"DWORD", AttrType::Dword, le(9, 4), 9, 9},
        {"QWORD", AttrType::Qword, le(0x100000007ull, 8), 7, 7},
        {"WORD", AttrType::Word, le(5, 2), 5, 5},
        {"binary", AttrType::Binary, {1}, 0, -1},
        {"BOOL", AttrType::Bool, le(1, 4), 0, -1},
    };
    for (const Case& c : cases) {
        // A new folder and file for each case, so attributes from the case before can't affect the
        // result.
        TempDir dir;
        const std::string path = wmtest::makeFile(dir.file("t.wma"));
        ASSERT_EQ(wmtest::edit(path,
                               [&](HeaderInfo& info) {
                                   set(info, u"WM/TrackNumber", c.type, c.value);
                                   set(info, u"WM/GenreID", c.type, c.value);
                               }),
                  S_OK);
        const wmtest::Read r = wmtest::readTags(path);
        ASSERT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.record.trackNumber, c.track) << c.what;
        EXPECT_EQ(r.record.genreId, c.genre) << c.what;
    }
}

TEST(WmTags, WritesStringsAndTheTrackNumberAsNumbers) {
    TempDir dir;
    const std::string path = wmtest::makeFile(dir.file("t.wma"));
    const std::u16string wide = sxtest::u16(path);
    // Strings lie one after another, each with its own terminator. The zeros are added by hand
    // because joining literals into a u16string drops theirs.
    std::u16string names = std::u16string(u"WM/TrackNumber") + u'\0' + u"WM/Composer" + u'\0';
    std::u16string values = std::u16string(u"3") + u'\0' + u"Bach" + u'\0';
    WmTagRecord record{};
    record.operation = 1;
    record.path = wide.c_str();
    record.attributeCount = 2;
    record.names = names.data();
    record.values = values.data();
    // -1 leaves the track number field out of the write, so the number stored here comes from the
    // string list.
    record.trackNumber = -1;
    ASSERT_EQ(WmTags::readWrite(&record, WmFormatProbe()), 0);
    wmtest::Seen track = wmtest::attribute(path, u"WM/TrackNumber");
    EXPECT_EQ(track.type, AttrType::Dword);
    EXPECT_EQ(wmtest::number(track), 3u);
    // WM/Track counts from 0 and WM/TrackNumber from 1, so writing 3 to one has to store 2 in the
    // other.
    EXPECT_EQ(wmtest::number(wmtest::attribute(path, u"WM/Track")), 2u);
    const wmtest::Seen composer = wmtest::attribute(path, u"WM/Composer");
    EXPECT_EQ(composer.type, AttrType::String);
    EXPECT_EQ(composer.value, utf16z(u"Bach"));

    // With a count of 0 the lists are not used, and the track number field alone drives this
    // write: 7 and, counted from 0, 6.
    record.attributeCount = 0;
    record.trackNumber = 7;
    ASSERT_EQ(WmTags::readWrite(&record, WmFormatProbe()), 0);
    track = wmtest::attribute(path, u"WM/TrackNumber");
    EXPECT_EQ(track.type, AttrType::Dword);
    EXPECT_EQ(wmtest::number(track), 7u);
    const wmtest::Seen six = wmtest::attribute(path, u"WM/Track");
    EXPECT_EQ(six.type, AttrType::Dword);
    EXPECT_EQ(wmtest::number(six), 6u);
}

// A number attribute takes decimal digits for 0 to 4294967295 (or nothing);
// other text fails the write before anything is changed.
TEST(WmTags, NumberAttributesRefuseOtherText) {
    TempDir dir;
    const std::string path = wmtest::makeFile(dir.file("t.wma"));
    const std::u16string wide = sxtest::u16(path);
    const auto write = [&](const std::u16string& name, const std::u16string& value) {
        // A valid composer comes before the pair under test. If values were checked one at a time
        // while writing, the composer would already be in the file when the number is refused.
        std::u16string names = std::u16string(u"WM/Composer") + u'\0' + name + u'\0';
        std::u16string values = std::u16string(u"Bach") + u'\0' + value + u'\0';
        WmTagRecord record{};
        record.operation = 1;
        record.path = wide.c_str();
        record.attributeCount = 2;
        record.names = names.data();
        record.values = values.data();
        record.trackNumber = -1;
        return WmTags::readWrite(&record, WmFormatProbe());
    };
    // 4294967296 is one more than 32 bits can hold. The leading space shows that blanks are not
    // skipped, and the lower-case name that names are matched without regard to case.
    const struct {
        std::u16string name, value;
    } refused[] = {
        {u"WM/TrackNumber", u"12abc"},
        {u"WM/TrackNumber", u"5/12"},
        {u"WM/TrackNumber", u"-1"},
        {u"WM/TrackNumber", u"4294967296"},
        {u"WM/TrackNumber", u" 7"},
        {u"wm/tracknumber", u"x"},
        {u"WM/Track", u"two"},
        {u"WM/GenreID", u"Rock"},
        {u"WM/SharedUserRating", u"99%"},
        {u"WM/BeatsPerMinute", u"120.5"},
    };
    const std::vector<uint8_t> before = sxtest::readFile(path);
    for (const auto& c : refused) {
        SCOPED_TRACE(sxtest::u8(c.name + u"=" + c.value));
        EXPECT_EQ(write(c.name, c.value), SX_E_NOT_A_NUMBER);
        EXPECT_EQ(sxtest::readFile(path), before);
    }
    // The largest value allowed. It also serves as the old value for the next write.
    ASSERT_EQ(write(u"WM/TrackNumber", u"4294967295"), 0);
    EXPECT_EQ(wmtest::number(wmtest::attribute(path, u"WM/TrackNumber")), 4294967295u);
    // An empty text is accepted but changes nothing: the number written before is still there.
    EXPECT_EQ(write(u"WM/TrackNumber", u""), 0);
    EXPECT_EQ(wmtest::number(wmtest::attribute(path, u"WM/TrackNumber")), 4294967295u);
    // Other attributes take any text.
    ASSERT_EQ(write(u"WM/Mood", u"12abc"), 0);
    EXPECT_EQ(wmtest::attribute(path, u"WM/Mood").value, utf16z(u"12abc"));
}

TEST(WmTags, AWriteReportsItsLastStringOnly) {
    TempDir dir;
    const std::string path = wmtest::makeFile(dir.file("t.wma"));
    const std::u16string wide = sxtest::u16(path);
    // Duration can't be written, and it is placed last on purpose, since the result of the whole
    // call is that of the last string.
    std::u16string names = std::u16string(u"WM/Composer") + u'\0' + u"Duration" + u'\0';
    std::u16string values = std::u16string(u"Bach") + u'\0' + u"5" + u'\0';
    WmTagRecord record{};
    record.operation = 1;
    record.path = wide.c_str();
    record.attributeCount = 2;
    record.names = names.data();
    record.values = values.data();
    record.trackNumber = -1;
    EXPECT_EQ(WmTags::readWrite(&record, WmFormatProbe()), NS_E_ATTRIBUTE_READ_ONLY);
    // The composer was stored although the call reported an error, so a failure of this kind does
    // not mean that the file is unchanged. That differs from a refused number, which is found
    // before anything is written.
    EXPECT_EQ(wmtest::attribute(path, u"WM/Composer").value, utf16z(u"Bach"));

    // A long text is cut to fit one value.
    std::u16string longName = std::u16string(u"Long") + u'\0';
    std::u16string longValue(40000, u'x');
    longValue.push_back(0);
    record.attributeCount = 1;
    record.names = longName.data();
    record.values = longValue.data();
    ASSERT_EQ(WmTags::readWrite(&record, WmFormatProbe()), 0);
    // 65534 bytes are 32767 UTF-16 units, the largest even size within the 65535 bytes of a 16-bit
    // length. The write succeeds and does not report the cut.
    EXPECT_EQ(wmtest::attribute(path, u"Long").value.size(), 65534u);

    // The count is still 1, so a missing list is an error here; with a count of 0 it would not be
    // needed.
    record.names = nullptr;
    EXPECT_EQ(WmTags::readWrite(&record, WmFormatProbe()), E_INVALIDARG);
}

TEST(WmTags, ClearEmptiesTheStringsAndThePictures) {
    TempDir dir;
    const std::string path = sxtest::makeWma(dir.file("t.wma"), 0.5, "-metadata title=T");
    const std::string picture = dir.file("p.bin");
    sxtest::writeFile(picture, std::string(1000, 'p'));
    const std::u16string wide = sxtest::u16(path);
    const std::u16string picWide = sxtest::u16(picture);
    WmPictureRecord add{};
    add.operation = 3;
    add.pictureIndex = WmPictures::kAppend;
    add.path = wide.c_str();
    add.picturePath = picWide.c_str();
    ASSERT_EQ(WmPictures::readWrite(&add), 0);
    // Makes sure that a picture is there, or the count of 0 after clearing would prove nothing.
    ASSERT_EQ(wmtest::readTags(path).record.pictureCount, 1u);

    WmTagRecord record{};
    record.operation = 2;
    record.path = wide.c_str();
    EXPECT_EQ(WmTags::readWrite(&record, WmFormatProbe()), 0);
    const wmtest::Read r = wmtest::readTags(path);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.record.pictureCount, 0u);
    // Clearing empties the values but may leave the names listed. Duration and Bitrate describe
    // the audio itself, so they keep their values.
    for (const auto& [name, value] : r.pairs) {
        if (name != "Duration" && name != "Bitrate") {
            EXPECT_EQ(value, "") << name;
        }
    }
    EXPECT_EQ(wmtest::valueOf(r, "Title"), "");
    EXPECT_EQ(wmtest::number(wmtest::attribute(path, u"WM/Track")), 0u);
}

TEST(WmTags, ProbesTheFormatAndRejectsUnknownOperations) {
    TempDir dir;
    const std::string wav = dir.file("m.wav");
    sxtest::makeTone(wav, 22050, 1, 16, 0.5);
    const std::string path = dir.file("m.wma");
    sxtest::mustRun("ffmpeg -v error -i " + sxtest::quote(wav) + " -c:a wmav2 -b:a 32k " +
                    sxtest::quote(path));
    // Operation 3 fills in the sample rate and channels on top of the normal read and leaves 0 in
    // the record's operation.
    const wmtest::Read r = wmtest::readTags(path, 3);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.record.operation, 0);
    EXPECT_EQ(r.record.sampleRate, 22050u);
    EXPECT_EQ(r.record.channels, 1u);
    EXPECT_EQ(r.record.bitrate, 32000u);

    const wmtest::Read plain = wmtest::readTags(path, 0);
    // A plain read leaves the sample rate at 0, so a caller that needs it has to ask for operation
    // 3.
    EXPECT_EQ(plain.record.sampleRate, 0u);
    // An unknown operation returns 1, not a negative error code.
    EXPECT_EQ(wmtest::readTags(path, 4).status, 1);
    EXPECT_EQ(WmTags::readWrite(nullptr, WmFormatProbe()), E_INVALIDARG);
}

TEST(WmTags, AWriteThatCannotReachTheDiskFails) {
    TempDir dir;
    const std::string path = wmtest::makeFile(dir.file("t.wma"));
    const std::vector<uint8_t> original = sxtest::readFile(path);
    // Half the size of the file is too small for any complete copy of it, so the write is bound to
    // fail partway.
    const int reported = sxtest::withFileLimit(original.size() / 2, [&] {
        const std::u16string wide = sxtest::u16(path);
        WmTagRecord record{};
        record.operation = 1;
        record.path = wide.c_str();
        record.trackNumber = 4;
        // Turned round on purpose: 0 stands for a write that failed as it should, and 1 for one
        // that claimed success.
        return WmTags::readWrite(&record, WmFormatProbe()) < 0 ? 0 : 1;
    });
    EXPECT_EQ(reported, 0) << "reported as success";
    // The old contents have to survive whole, so the file must not be cut short or overwritten
    // before the new data is known to fit.
    EXPECT_EQ(sxtest::readFile(path), original);
}

}  // namespace

namespace {

// Offsets of the header's children in file order.
std::vector<size_t> childOffsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> out;
    // The children begin after the 30 bytes of the ASF header object: a 16-byte GUID, an 8-byte
    // size, a 4-byte child count and 2 reserved bytes.
    size_t at = 30;
    // Sizes are 64-bit little-endian. The three low bytes are enough for headers below 16 MiB,
    // which the generated files stay under.
    const size_t end = bytes[16] | (bytes[17] << 8) | (bytes[18] << 16);
    // 24 bytes, a GUID and a size, are the least a child can have.
    while (at + 24 <= end) {
        out.push_back(at);
        // A child's size includes its own 24 bytes, so adding it leads to the next child. A size
        // of 0 would keep this loop in place forever, so call it on the undamaged file only.
        at += bytes[at + 16] | (bytes[at + 17] << 8) | (bytes[at + 18] << 16);
    }
    return out;
}

// Overwrites eight bytes in little-endian order, the form of ASF object sizes. There is no bounds
// check: at + 8 must not exceed the size of the vector.
void put64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Compares just the given first bytes of the identifier. The result 0 means not found and can't be
// mistaken for a child, since the first one starts at 30.
size_t find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& guidStart) {
    for (size_t at : childOffsets(bytes)) {
        if (std::equal(guidStart.begin(), guidStart.end(), bytes.begin() + static_cast<long>(at))) {
            return at;
        }
    }
    return 0;
}

TEST(WmTags, BadInputFailsAndChangesNothing) {
    TempDir dir;
    const std::string good = sxtest::makeWma(dir.file("good.wma"), 0.3, "-metadata title=T");
    const std::vector<uint8_t> g = sxtest::readFile(good);
    // Two bytes are read, which is enough while the header is smaller than 64 KiB.
    const size_t header = g[16] | (g[17] << 8);
    const std::vector<size_t> children = childOffsets(g);
    // The damage below indexes the first three children directly, so a shorter list has to stop
    // the test here.
    ASSERT_GE(children.size(), 5u);
    const size_t ecd = find(g, {0x40, 0xa4, 0xd0, 0xd2});
    const size_t cd = find(g, {0x33, 0x26, 0xb2, 0x75});
    const size_t ext = find(g, {0xb5, 0x03, 0xbf, 0x5f});
    const size_t sp = find(g, {0x91, 0x07, 0xdc, 0xb7});
    // Without this check an offset of 0 would aim the damage at the start of the file instead of
    // at the intended child.
    ASSERT_TRUE(ecd && cd && ext && sp);

    // damage changes a copy of the good file in place and may also shorten it; what names the case
    // in a failure message.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Sizes are chosen around the limits. 0 would stall a walk over the children, and 23 is one
    // less than the smallest child. The huge size is 2^64 - 1, which added to offset 30 wraps
    // round to 29, so a check of the sum alone would let it pass. Giving children[2] the size of
    // the header makes it end beyond the header, because it doesn't start at 0. Raising the child
    // count by one claims a child that isn't there.
    const std::vector<Case> cases = {
        {"empty file", [](auto& b) { b.clear(); }},
        {"garbage", [](auto& b) { std::fill(b.begin(), b.end(), 0x5A); }},
        {"truncated header", [&](auto& b) { b.resize(header / 2); }},
        {"no data object", [&](auto& b) { b.resize(header + 10); }},
        {"child size 0", [&](auto& b) { put64(b, children[1] + 16, 0); }},
        {"child size 23", [&](auto& b) { put64(b, children[1] + 16, 23); }},
        {"child size past the end", [&](auto& b) { put64(b, children[1] + 16, 1u << 30); }},
        {"child size past the header", [&](auto& b) { put64(b, children[2] + 16, header); }},
        {"huge child size", [&](auto& b) { put64(b, children[0] + 16, ~0ull); }},
        {"child count far beyond", [](auto& b) { b[24] = 0xFF, b[25] = 0xFF, b[26] = 0xFF; }},
        {"one child too many", [](auto& b) { ++b[24]; }},
        {"header size past the end", [&](auto& b) { put64(b, 16, b.size() + 100); }},
        {"header size too small", [&](auto& b) { put64(b, 16, 100); }},
        {"header size below 30", [&](auto& b) { put64(b, 16, 20); }},
        {"entry count beyond the entries",
         [&](auto& b) { b[ecd + 24] = 0xFF, b[ecd + 25] = 0xFF; }},
        {"name length past the object", [&](auto& b) { b[ecd + 26] = 0xF0, b[ecd + 27] = 0xFF; }},
        {"text length past the object", [&](auto& b) { b[cd + 24] = 0xFF, b[cd + 25] = 0x7F; }},
        {"extension data size wrong", [&](auto& b) { b[ext + 42] = 0x10; }},
        {"format length past the object", [&](auto& b) { b[sp + 64] = 0xFF, b[sp + 65] = 0xFF; }},
    };
    const std::string file = dir.file("bad.wma");
    const std::string picture = dir.file("p.bin");
    sxtest::writeFile(picture, std::string(100, 'p'));
    const std::u16string wide = sxtest::u16(file);
    const std::u16string pictureWide = sxtest::u16(picture);
    for (const Case& c : cases) {
        // A new copy for each case, so one kind of damage is tested at a time.
        std::vector<uint8_t> bytes = g;
        c.damage(bytes);
        sxtest::writeFile(file, bytes);
        // Reading, writing, clearing and probing all have to notice the damage. One operation with
        // a weaker check could rewrite the file on the strength of wrong sizes.
        for (int32_t operation : {0, 1, 2, 3}) {
            WmTagRecord record{};
            record.operation = operation;
            record.path = wide.c_str();
            // Gives operation 1 something to write, since the name and value lists are empty.
            record.trackNumber = 5;
            EXPECT_LT(WmTags::readWrite(&record, WmFormatProbe()), 0) << c.what << " " << operation;
            // Releasing after a failure must work as it does after success, because callers may do
            // so without looking at the result.
            WmTags::release(&record);
        }
        for (int32_t operation : {0, 3, 4, 5}) {
            WmPictureRecord record{};
            record.operation = operation;
            // For operation 3 this means a new picture at the end, and for operation 4 it is past
            // the end and so means the last one.
            record.pictureIndex = WmPictures::kAppend;
            record.path = wide.c_str();
            record.picturePath = pictureWide.c_str();
            EXPECT_LT(WmPictures::readWrite(&record), 0) << c.what << " picture " << operation;
            WmPictures::release(&record);
        }
        // Compared once after all eight calls on this file, so a change made by any of them is
        // caught, including the ones meant to write.
        EXPECT_EQ(sxtest::readFile(file), bytes) << c.what;
        // The exact listing shows that no temporary file remains in the folder after a failed
        // write.
        EXPECT_EQ(sxtest::listDir(dir.path()),
                  (std::vector<std::string>{"bad.wma", "good.wma", "p.bin"}))
            << c.what;
    }
}

}  // namespace
