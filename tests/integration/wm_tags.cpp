// Windows Media tags and pictures written through the exports and checked
// with mutagen, ExifTool, ffprobe and ffmpeg; and the other way round.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sxconvert.h"
#include "test_support.h"
#include "wma_fixture.h"

namespace {

using sxtest::quote;
using sxtest::TempDir;

// Puts a zero after each text, so {u"a", u"bc"} becomes a, 0, b, c, 0: five units. An empty text
// still takes its one zero and keeps its place in the count. The record fields point into the
// returned string, so the caller must keep it alive through the call.
std::u16string list(const std::vector<std::u16string>& texts) {
    std::u16string out;
    for (const auto& t : texts) {
        out += t;
        out.push_back(0);
    }
    return out;
}

// Every attribute as mutagen sees it: "name|class|value" lines (bytes as their length).
std::string mutagenDump(const std::string& path) {
    // The same quoting serves the shell and, here, a Python string literal. Each value ends in a
    // newline, which the searches include so that 7 is not found in 70. The class name shows the
    // stored type, not just the printed value.
    return sxtest::runPython(
        "import mutagen.asf\n"
        "f = mutagen.asf.ASF(" +
        quote(path) +
        ")\n"
        "for k, vs in f.tags.as_dict().items():\n"
        "    for v in vs:\n"
        "        x = len(v.value) if isinstance(v.value, bytes) else v.value\n"
        "        print('%s|%s|%s' % (k, type(v).__name__, x))\n");
}

// Taken before an edit and compared afterwards by expectSameAudio. The decoded audio is hashed, so
// a header that grows or shrinks does not change the result.
struct Snapshot {
    std::string md5;
    std::string duration;
};

Snapshot snapshot(const std::string& path) {
    return {sxtest::decodedAudioMd5(path), sxtest::probedDuration(path)};
}

// Uses EXPECT throughout, so one mismatch does not hide the others. The size in the File
// Properties object must equal the real file size, which an edit that changes the header length
// has to update.
void expectSameAudio(const std::string& path, const Snapshot& before) {
    EXPECT_EQ(sxtest::decodedAudioMd5(path), before.md5);
    EXPECT_EQ(sxtest::probedDuration(path), before.duration);
    const sxtest::AsfLayout layout = sxtest::asfLayout(path);
    EXPECT_TRUE(layout.valid);
    EXPECT_EQ(layout.filePropertiesSize, sxtest::fileSize(path));
}

TEST(WmTagsIntegration, TagsWrittenAreReadByOtherTools) {
    TempDir dir;
    const std::string path =
        sxtest::makeWma(dir.file("t.wma"), 1.0, "-metadata title=Old -metadata artist=Someone");
    // Must come before the first edit, or the later comparisons would measure the edited file
    // against itself.
    const Snapshot before = snapshot(path);
    // The bytes from the end of the header on. An edit may move them, so later checks take the
    // tail from the header size of that moment and compare contents, not offsets.
    const std::vector<uint8_t> data = sxtest::tailFrom(path, sxtest::asfLayout(path).headerSize);
    // record.path points into this string, so it has to outlive both ReadWriteTags calls.
    const std::u16string wide = sxtest::u16(path);
    std::u16string names = list({u"Title", u"WM/AlbumTitle", u"WM/Composer"});
    std::u16string values = list({u"Nouveau titre", u"Album \u00e9t\u00e9", u"Bach"});
    WmTagRecord record{};
    record.operation = 1;
    record.path = wide.c_str();
    // Must equal the number of texts in both lists, which are paired by position: the third name,
    // WM/Composer, goes with the third value, Bach.
    record.attributeCount = 3;
    record.names = names.data();
    record.values = values.data();
    record.trackNumber = 7;
    ASSERT_EQ(ReadWriteTags(&record), 0);
    expectSameAudio(path, before);

    const std::string dump = mutagenDump(path);
    EXPECT_NE(dump.find("Title|ASFUnicodeAttribute|Nouveau titre\n"), std::string::npos) << dump;
    // The two bytes c3 a9 are the UTF-8 form of U+00E9, so this checks that the UTF-16 value
    // passed in survives beyond ASCII.
    EXPECT_NE(dump.find("WM/AlbumTitle|ASFUnicodeAttribute|Album \xc3\xa9t\xc3\xa9\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("WM/TrackNumber|ASFDWordAttribute|7\n"), std::string::npos) << dump;
    // One trackNumber yields two attributes: WM/TrackNumber counts from 1 and WM/Track from 0, so
    // 7 is stored as 7 and 6.
    EXPECT_NE(dump.find("WM/Track|ASFDWordAttribute|6\n"), std::string::npos) << dump;
    // A second reader, independent of mutagen, confirms the attributes; it prints WM/Composer
    // without its prefix.
    const std::string exif = sxtest::mustRun("exiftool -v3 " + quote(path));
    EXPECT_NE(exif.find("Composer = Bach"), std::string::npos) << exif;
    EXPECT_NE(exif.find("Title = Nouveau titre"), std::string::npos) << exif;
    EXPECT_EQ(sxtest::tailFrom(path, sxtest::asfLayout(path).headerSize), data);

    // A second edit fits the padding: same size, same data object.
    const uint64_t size = sxtest::fileSize(path);
    const uint64_t headerSize = sxtest::asfLayout(path).headerSize;
    // The names stay as they were. Assigning a new list may move the string's buffer, so
    // record.values is set again before the call.
    values = list({u"Third", u"Album", u"J. S. Bach"});
    record.values = values.data();
    // The record is reused, and without this line it would send track number 7 again.
    record.trackNumber = -1;
    ASSERT_EQ(ReadWriteTags(&record), 0);
    EXPECT_EQ(sxtest::fileSize(path), size);
    EXPECT_EQ(sxtest::asfLayout(path).headerSize, headerSize);
    EXPECT_EQ(sxtest::tailFrom(path, headerSize), data);
    expectSameAudio(path, before);
    EXPECT_NE(mutagenDump(path).find("WM/Composer|ASFUnicodeAttribute|J. S. Bach\n"),
              std::string::npos);
}

TEST(WmTagsIntegration, ReadsWhatMutagenWrites) {
    TempDir dir;
    const std::string path = sxtest::makeWma(dir.file("t.wma"), 1.0);
    const Snapshot before = snapshot(path);
    // The values sit at type limits. 4294967295 is the largest DWORD, 2**40 + 5 needs more than 32
    // bits, and 513 is 0x0201, which would read as 258 with its bytes swapped. A length of 65535
    // is the most 16 bits can count, while 65536 needs a wider length field. AfterHuge checks that
    // reading goes on past the large values.
    const std::string out = sxtest::runPython(
        "import uuid\n"
        "from mutagen.asf import ASF, ASFUnicodeAttribute, ASFDWordAttribute, ASFQWordAttribute\n"
        "from mutagen.asf import ASFWordAttribute, ASFBoolAttribute, ASFByteArrayAttribute\n"
        "from mutagen.asf import ASFGUIDAttribute\n"
        "f = ASF(" +
        quote(path) +
        ")\n"
        "t = f.tags\n"
        "t['MyString'] = [ASFUnicodeAttribute('text')]\n"
        "t['MyDWORD'] = [ASFDWordAttribute(4294967295)]\n"
        "t['MyQWORD'] = [ASFQWordAttribute(2**40 + 5)]\n"
        "t['MyWORD'] = [ASFWordAttribute(513)]\n"
        "t['IsVBR'] = [ASFBoolAttribute(True)]\n"
        "t['BigBin'] = [ASFByteArrayAttribute(b'b' * 65535)]\n"
        "t['HugeBin'] = [ASFByteArrayAttribute(b'h' * 65536)]\n"
        "t['MyGUID'] = [ASFGUIDAttribute(uuid.uuid4().bytes_le)]\n"
        "t['AfterHuge'] = [ASFUnicodeAttribute('late', language=0)]\n"
        "t['WM/TrackNumber'] = [ASFUnicodeAttribute('5/12')]\n"
        "t['WM/GenreID'] = [ASFUnicodeAttribute('17')]\n"
        "f.save()\n"
        "print('saved')\n");
    // The word is printed after f.save() returns, so a Python exception on the way leaves it out
    // and stops the test here.
    ASSERT_NE(out.find("saved"), std::string::npos) << out;
    ASSERT_NE(sxtest::mustRun("exiftool -v3 " + quote(path)).find("'HugeBin' (65536 bytes)"),
              std::string::npos);

    const std::u16string wide = sxtest::u16(path);
    WmTagRecord record{};
    // Operation 3 reads: the library fills in the record, including the name and value lists that
    // ReleaseMemory frees below.
    record.operation = 3;
    record.path = wide.c_str();
    ASSERT_EQ(ReadWriteTags(&record), 0);
    std::vector<std::pair<std::string, std::string>> pairs;
    // Separate cursors walk the lists, so the record keeps its original pointers for
    // ReleaseMemory.
    const char16_t* n = record.names;
    const char16_t* v = record.values;
    for (uint32_t i = 0; i < record.attributeCount; ++i) {
        const std::u16string name(n);
        const std::u16string value(v);
        // Steps over the text and its zero: "text" moves the cursor by 5 units. Both cursors move
        // before the empty-name test, because skipping one of them would pair later names with the
        // wrong values.
        n += name.size() + 1;
        v += value.size() + 1;
        if (!name.empty()) {
            pairs.emplace_back(sxtest::u8(name), sxtest::u8(value));
        }
    }
    auto has = [&](const std::string& name, const std::string& value) {
        return std::find(pairs.begin(), pairs.end(), std::make_pair(name, value)) != pairs.end();
    };
    EXPECT_TRUE(has("MyString", "text"));
    EXPECT_TRUE(has("MyDWORD", "4294967295"));
    EXPECT_TRUE(has("MyQWORD", "1099511627781"));
    EXPECT_TRUE(has("MyWORD", "513"));
    EXPECT_TRUE(has("IsVBR", "true"));
    // A GUID attribute is listed by name with an empty value, unlike the byte arrays, which must
    // not appear in the list at all.
    EXPECT_TRUE(has("MyGUID", ""));
    EXPECT_TRUE(has("AfterHuge", "late"));
    EXPECT_TRUE(has("Bitrate", "128000"));
    for (const auto& [name, value] : pairs) {
        EXPECT_TRUE(name != "BigBin" && name != "HugeBin") << name;
    }
    // The text '5/12' gives the number before the slash.
    EXPECT_EQ(record.trackNumber, 5);
    EXPECT_EQ(record.genreId, 17);
    EXPECT_EQ(record.sampleRate, 44100u);
    EXPECT_EQ(record.channels, 2u);
    // The record counts in units of 100 nanoseconds, so 10000000 is one second. The comparison
    // uses the duration probed before mutagen saved the file.
    EXPECT_NEAR(static_cast<double>(record.duration) / 1e7, std::stod(before.duration), 0.0005);
    // Has to run before the record is reset below, since the reset would drop the pointers to the
    // library's lists.
    ReleaseMemory(&record, nullptr);
    EXPECT_EQ(record.names, nullptr);

    // mutagen left the File Properties file size behind; our next edit puts
    // it right, and ffprobe's duration comes back.
    std::u16string names = list({u"WM/Composer"});
    std::u16string values = list({u"Bach"});
    record = WmTagRecord{};
    record.operation = 1;
    record.path = wide.c_str();
    record.attributeCount = 1;
    record.names = names.data();
    record.values = values.data();
    record.trackNumber = -1;
    ASSERT_EQ(ReadWriteTags(&record), 0);
    expectSameAudio(path, before);
    const std::string dump = mutagenDump(path);
    // An edit that names just WM/Composer must carry the other attributes over with their types
    // and full lengths.
    EXPECT_NE(dump.find("HugeBin|ASFByteArrayAttribute|65536\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("BigBin|ASFByteArrayAttribute|65535\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("MyQWORD|ASFQWordAttribute|1099511627781\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("MyWORD|ASFWordAttribute|513\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("IsVBR|ASFBoolAttribute|True\n"), std::string::npos) << dump;
    // The GUID is random on each run, so just its name and type are checked.
    EXPECT_NE(dump.find("MyGUID|ASFGUIDAttribute|"), std::string::npos) << dump;
}

// The picture command keeps standard pictures in WM/Picture and also lists,
// exports and deletes those of the library's own picture store.
TEST(WmTagsIntegration, PicturesThroughTheCommandLine) {
    TempDir dir;
    const std::string path = sxtest::makeWma(dir.file("t.wma"), 1.0);
    const Snapshot before = snapshot(path);
    const std::string picture = dir.file("cover.jpg");
    // Larger than 65535 bytes, so the picture store has to split it into parts.
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // i * 131 repeats its low byte every 256 bytes, while i >> 7 changes every 128, so
        // neighbouring blocks differ and a lost or misplaced part shows in the exported file.
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 7));
    }
    bytes.replace(0, 4, "\xFF\xD8\xFF\xE0");  // a JPEG by its first bytes
    sxtest::writeFile(picture, bytes);
    // One picture in the store, as ReadWritePicture adds it.
    const std::u16string file = sxtest::u16(path);
    const std::u16string image = sxtest::u16(picture);
    std::u16string description = u"Stored";
    WmPictureRecord record{};
    record.operation = 3;
    record.pictureIndex = 0xFFFFFFFFu;
    record.path = file.c_str();
    record.picturePath = image.c_str();
    record.description = description.data();
    ASSERT_EQ(ReadWritePicture(&record), 0);

    const std::string cli = quote(sxtest::cliPath()) + " ";
    // The picture in the store was added first, yet the new one gets number 0: WM/Picture entries
    // are numbered ahead of those in the store.
    EXPECT_EQ(sxtest::mustRun(cli + "picture " + quote(path) + " add " + quote(picture) +
                              " --description 'Front cover'"),
              "added picture 0\n");
    EXPECT_EQ(sxtest::mustRun(cli + "picture " + quote(path) + " list"),
              "0: front cover, image/jpeg, 100000 bytes, Front cover\n"
              "1: front cover, image/jpeg, 100000 bytes, Stored (in the picture store)\n");
    const std::string dump = mutagenDump(path);
    EXPECT_NE(dump.find("WM/Picture|ASFByteArrayAttribute|"), std::string::npos) << dump;
    // The second part of the stored picture: 100000 - 65535 = 34465 bytes.
    EXPECT_NE(dump.find("qTonalPictureData_0_1|ASFByteArrayAttribute|34465\n"), std::string::npos)
        << dump;
    for (const char* index : {"0", "1"}) {
        const std::string exported = dir.file(std::string("out") + index + ".jpg");
        sxtest::mustRun(cli + "picture " + quote(path) + " export " + index + " " +
                        quote(exported));
        EXPECT_EQ(sxtest::readFile(exported), sxtest::readFile(picture)) << index;
    }
    expectSameAudio(path, before);

    const std::string tags = sxtest::mustRun(cli + "tags " + quote(path));
    EXPECT_NE(tags.find("picture 1: front cover, image/jpeg, 100000 bytes, Stored (in the "
                        "picture store)\n"),
              std::string::npos)
        << tags;
    // A tag edit keeps both.
    sxtest::mustRun(cli + "tags " + quote(path) + " --set 'WM/AlbumTitle=An album' --set " +
                    "WM/TrackNumber=4");
    const std::string after = sxtest::mustRun(cli + "tags " + quote(path));
    EXPECT_NE(after.find("ALBUM=An album\n"), std::string::npos) << after;
    EXPECT_NE(after.find("TRACKNUMBER=4\n"), std::string::npos) << after;
    EXPECT_NE(after.find("picture 1: "), std::string::npos) << after;

    sxtest::mustRun(cli + "picture " + quote(path) + " delete 1");
    EXPECT_EQ(sxtest::mustRun(cli + "picture " + quote(path) + " list"),
              "0: front cover, image/jpeg, 100000 bytes, Front cover\n");
    sxtest::mustRun(cli + "picture " + quote(path) + " delete-all");
    EXPECT_EQ(sxtest::mustRun(cli + "picture " + quote(path) + " list"), "no pictures\n");
    EXPECT_EQ(mutagenDump(path).find("WM/Picture|"), std::string::npos);
    expectSameAudio(path, before);

    int status = 0;
    // Uses run with a status instead of mustRun, because failure is expected: no picture is left
    // to export. The next command fails on a file that is not Windows Media.
    sxtest::run(cli + "picture " + quote(path) + " export 0 " + quote(dir.file("none")) + " 2>&1",
                &status);
    EXPECT_EQ(status, 3);
    sxtest::run(cli + "tags " + quote(picture) + " 2>&1", &status);
    EXPECT_EQ(status, 3);
}

// The picture command refuses an index past the last picture and a file that
// is not a JPEG, PNG, GIF or BMP image, unless --any.
TEST(WmTagsIntegration, PictureCommandRefusesWhatItCannotDo) {
    TempDir dir;
    const std::string path = sxtest::makeWma(dir.file("t.wma"), 0.5);
    const std::string cli = quote(sxtest::cliPath()) + " picture " + quote(path) + " ";
    // Real images of every kind, made by ffmpeg.
    for (const char* kind : {"jpg", "png", "gif", "bmp", "webp"}) {
        const std::string image = dir.file(std::string("cover.") + kind);
        sxtest::mustRun("ffmpeg -v error -f lavfi -i color=red:s=8x8 -frames:v 1 " + quote(image));
    }
    for (const char* kind : {"jpg", "png", "gif", "bmp"}) {
        SCOPED_TRACE(kind);
        EXPECT_NE(sxtest::mustRun(cli + "add " + quote(dir.file(std::string("cover.") + kind)))
                      .find("added picture"),
                  std::string::npos);
    }
    // The four pictures added above have numbers 0 to 3. This listing is the reference that each
    // refused command must leave unchanged.
    const std::string listed = sxtest::mustRun(cli + "list");

    struct Case {
        std::string args;
        std::string message;
    };
    const std::string text = dir.file("notes.txt");
    sxtest::writeFile(text, std::string("not a picture at all"));
    // Index 4 is the first past the end and 99 lies far beyond it. The WebP file is a real image,
    // but not of an accepted kind.
    const Case refused[] = {
        {"delete 4", "t.wma has 4 pictures (numbered from 0); there is no picture 4"},
        {"delete 99", "there is no picture 99"},
        {"export 4 " + quote(dir.file("out.bin")), "there is no picture 4"},
        {"add " + quote(text), "notes.txt is not a JPEG, PNG, GIF or BMP image"},
        {"add " + quote(dir.file("cover.webp")), "cover.webp is not a JPEG, PNG, GIF or BMP image"},
        {"add " + quote(dir.file("missing.png")), "cannot read " + dir.file("missing.png")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args);
        int status = 0;
        const std::string out = sxtest::run(cli + c.args + " 2>&1", &status);
        EXPECT_EQ(status, 3);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(sxtest::mustRun(cli + "list"), listed);
    }
    EXPECT_FALSE(sxtest::exists(dir.file("out.bin")));

    EXPECT_EQ(sxtest::mustRun(cli + "add " + quote(text) + " --any"), "added picture 4\n");
    sxtest::mustRun(cli + "delete 4");
    EXPECT_EQ(sxtest::mustRun(cli + "list"), listed);
    // A file without pictures says so.
    sxtest::mustRun(cli + "delete-all");
    int status = 0;
    EXPECT_NE(sxtest::run(cli + "delete 0 2>&1", &status).find("t.wma has no pictures"),
              std::string::npos);
    EXPECT_EQ(status, 3);
}

// A number attribute given a text that is not a number is refused by the
// library, and the file is left as it was; a number is stored as a DWORD
// (checked by mutagen).
TEST(WmTagsIntegration, NumberAttributesRefuseOtherText) {
    TempDir dir;
    const std::string path = sxtest::makeWma(dir.file("t.wma"), 0.5);
    const std::string cli = quote(sxtest::cliPath()) + " tags " + quote(path) + " ";
    const std::vector<uint8_t> before = sxtest::readFile(path);
    // 4294967296 is one more than a DWORD holds. 5x and 12abc begin with digits, so a parser that
    // stops at the first letter would wrongly take them. The lower-case name must be recognised as
    // the same attribute.
    const char* const refused[] = {
        "WM/TrackNumber=abc", "WM/TrackNumber=5x", "WM/TrackNumber=-1", "WM/TrackNumber=4294967296",
        "wm/tracknumber=abc", "WM/GenreID=Rock",   "WM/Track=two",      "WM/TrackNumber=12abc",
    };
    for (const char* set : refused) {
        SCOPED_TRACE(set);
        int status = 0;
        // The album title alone would be accepted, so the unchanged bytes show that one bad value
        // stops the whole edit.
        const std::string out = sxtest::run(
            cli + "--set 'WM/AlbumTitle=Kept out' --set " + quote(set) + " 2>&1", &status);
        EXPECT_EQ(status, 3);
        EXPECT_NE(out.find("cannot write the tags of " + path +
                           ": A number attribute takes a whole number from 0 to 4294967295; " +
                           path + " is unchanged"),
                  std::string::npos)
            << out;
        EXPECT_EQ(sxtest::readFile(path), before);
    }
    sxtest::mustRun(cli + "--set WM/TrackNumber=7");
    const std::string dump = mutagenDump(path);
    EXPECT_NE(dump.find("WM/TrackNumber|ASFDWordAttribute|7\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("WM/Track|ASFDWordAttribute|6\n"), std::string::npos) << dump;
}

}  // namespace
