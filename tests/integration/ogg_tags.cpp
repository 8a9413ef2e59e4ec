// ReadWriteOggTags and `sxconvert tags` on files made by oggenc, checked with
// ogginfo, vorbiscomment and oggdec.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sxconvert.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::TempDir;

// One comment for each field that readTags and writeTags carry. TITLE=Tone has to stay first and
// ten characters long, because BadInputFailsAndLeavesTheFileAsItWas counts 4 length bytes plus 10
// text bytes to reach the second comment.
const Strings kPlainComments = {"TITLE=Tone", "ARTIST=Maker",  "ALBUM=Album",        "DATE=2020",
                                "GENRE=Test", "TRACKNUMBER=3", "COMMENT=A test tone"};
// A front cover, as a FLAC picture block in base64.
const std::string kPicture =
    "METADATA_BLOCK_PICTURE="
    "AAAAAwAAAAlpbWFnZS9wbmcAAAAFY292ZXIAAAABAAAAAQAAABgAAAAAAAAAHIlQTkcNChoK"
    "eHh4eHh4eHh4eHh4eHh4eHh4eHg=";
// Two ARTIST entries and a mixed-case name show whether repeats and spelling survive a write.
// There is no album and no track number, so a read of this fixture also covers absent fields.
const Strings kUnknownComments = {
    "TITLE=Song", "REPLAYGAIN_TRACK_GAIN=-3.20 dB",
    "ARTIST=One", "MUSICBRAINZ_TRACKID=0d1e2f3a-4b5c-6d7e-8f90-a1b2c3d4e5f6",
    "ARTIST=Two", "PERFORMER=Player",
    kPicture,     "Lyrics=la la la"};
// 7 + 204800 = 204807 bytes. An Ogg page body holds at most 255 * 255 = 65025 bytes, so this
// comment alone forces the header over at least four pages.
const std::string kLyrics = "LYRICS=" + std::string(200 * 1024, 'l');

// Each option starts with a space, so the result can be appended directly to the command. Quoting
// keeps values with spaces, such as "A test tone", in one argument.
std::string oggencArgs(const Strings& comments) {
    std::string args;
    for (const std::string& c : comments) {
        args += " -c " + quote(c);
    }
    return args;
}

// 1000 bytes of ID3v2.3: a TIT2 frame and padding.
Bytes id3Tag() {
    // The last two bytes are the size in seven-bit digits: 7 * 128 + 94 = 990. It leaves out the
    // ten header bytes, which makes 1000 in all and must agree with the resize below.
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 7, 94};
    // The explicit length 11 keeps the embedded zeros, which would otherwise end the string after
    // "TIT2". The frame size 6 covers the encoding byte and the five letters of "Other".
    const std::string frame = std::string("TIT2\0\0\0\x06\0\0\0", 11) + "Other";
    tag.insert(tag.end(), frame.begin(), frame.end());
    tag.resize(1000, 0);
    return tag;
}

// The fixtures, made once per test process in its own folder: a plain tone
// with the slot fields (TITLE ... DESCRIPTION), one with other comments, one with a
// 200 KB comment (its header spans pages), and the plain one behind an ID3v2
// tag. Each is made under a temporary name and renamed into place complete.
std::string fixture(const std::string& name) {
    const sxtest::TempDir& dir = sxtest::processFixtureDir();
    const std::string target = dir.file("ogg_tags_" + name + ".ogg");
    // Existence is enough to reuse a fixture, since only the final rename creates this name. A
    // tool that fails halfway leaves a .part file, which is never taken for a finished fixture.
    if (sxtest::exists(target)) {
        return target;
    }
    const std::string own = target + ".part";
    const std::string wav = own + ".wav";
    sxtest::makeTone(wav, 44100, 2, 16, 3.0);
    // Only "unknown" has its own comments. "big" and "id3" start out exactly like "plain", so the
    // tests can expect the same field values from all three.
    const Strings& comments = name == "unknown" ? kUnknownComments : kPlainComments;
    mustRun("oggenc -Q -q 2" + oggencArgs(comments) + " -o " + quote(own) + " " + quote(wav));
    std::remove(wav.c_str());
    if (name == "big") {
        // The comment goes through a file because Linux limits a single command argument to 128
        // KB. With -a it is added behind the existing comments instead of replacing them.
        sxtest::writeFile(own + ".txt", kLyrics + "\n");
        mustRun("vorbiscomment -a -c " + quote(own + ".txt") + " " + quote(own));
        std::remove((own + ".txt").c_str());
    } else if (name == "id3") {
        // The first Ogg page then starts at byte 1000, the offset that the write test skips.
        Bytes file = id3Tag();
        const Bytes ogg = sxtest::readFile(own);
        file.insert(file.end(), ogg.begin(), ogg.end());
        sxtest::writeFile(own, file);
    }
    std::rename(own.c_str(), target.c_str());
    return target;
}

// A copy of a fixture (or of given bytes) in a fresh folder.
struct Work {
    // Must be declared before path: members are initialised in declaration order, and path is
    // built from dir.
    TempDir dir;
    std::string path;
    explicit Work(const std::string& source) : path(dir.file("song.ogg")) {
        sxtest::writeFile(path, sxtest::readFile(source));
    }
    explicit Work(const Bytes& bytes) : path(dir.file("song.ogg")) {
        sxtest::writeFile(path, bytes);
    }
    // Lists the whole folder, so a comparison with just song.ogg also shows any temporary file
    // left behind. Helpers that write next to the song have to remove their files before this is
    // called.
    Strings files() const { return sxtest::listDir(dir.path()); }
};

// What a write should store. An unset text becomes a null pointer in the record, and the tests
// expect that, like track number 0, to remove the field rather than leave it alone.
struct Fields {
    std::optional<std::u16string> title, artist, album, year, genre, comment;
    int32_t trackNumber = 0;
};

// Use texts for the strings. The pointers inside record refer to buffers that the next readTags
// call refills, and its path refers to a string that ends with the call.
struct ReadResult {
    int32_t status;
    OggTagRecord record;
    std::u16string texts[6];
};

// Not a valid character in Unicode text, so a buffer that still begins with it was not written to.
// This tells an absent field from one that was read as empty.
constexpr char16_t kUntouched = 0xFFFF;

ReadResult readTags(const std::string& path) {
    // The buffers are shared by all calls, so each call first refills them with the marker.
    // Without that, a field missing from this file would show the text of the file read before.
    static std::vector<std::u16string> buffers(6, std::u16string(4092, kUntouched));
    for (auto& b : buffers) {
        b.assign(4092, kUntouched);
    }
    const std::u16string wide = sxtest::u16(path);
    ReadResult r{};
    r.record.operation = 0;
    r.record.path = wide.c_str();
    // The order title, artist, album, year, genre, comment is the index order of texts. writeTags
    // and the read-back test use the same order, so a change has to be made in all of them.
    SXCHAR** targets[6] = {&r.record.title, &r.record.artist, &r.record.album,
                           &r.record.year,  &r.record.genre,  &r.record.comment};
    for (size_t i = 0; i < 6; ++i) {
        *targets[i] = buffers[i].data();
    }
    r.status = ReadWriteOggTags(&r.record);
    for (size_t i = 0; i < 6; ++i) {
        // Only the first unit is tested against the marker. Otherwise the text ends at the first
        // zero, or at the string's own terminator if no zero was written.
        r.texts[i] =
            buffers[i][0] == kUntouched ? u"<untouched>" : std::u16string(buffers[i].c_str());
    }
    return r;
}

// Sets all the fields at once: what the caller leaves out of f is passed as null or 0, not as the
// file's present value. Returns the status of ReadWriteOggTags unchanged.
int32_t writeTags(const std::string& path, const Fields& f) {
    const std::u16string wide = sxtest::u16(path);
    OggTagRecord record{};
    record.operation = 1;
    record.path = wide.c_str();
    std::u16string copies[6];
    const std::optional<std::u16string>* from[6] = {&f.title, &f.artist, &f.album,
                                                    &f.year,  &f.genre,  &f.comment};
    SXCHAR** targets[6] = {&record.title, &record.artist, &record.album,
                           &record.year,  &record.genre,  &record.comment};
    for (size_t i = 0; i < 6; ++i) {
        if (from[i]->has_value()) {
            // The record needs pointers to writable text while f is const, hence the copies. They
            // live in this function, so the pointers are good until the call below returns.
            copies[i] = **from[i];
            *targets[i] = copies[i].data();
        }
    }
    record.trackNumber = f.trackNumber;
    return ReadWriteOggTags(&record);
}

// A final newline adds no empty entry, while blank lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b". A last line without a newline is still returned.
Strings lines(const std::string& text) {
    Strings out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Long lines shortened, for failure messages.
std::string summary(const Strings& list) {
    std::string out;
    for (const std::string& line : list) {
        // The 204807-byte lyrics line, for instance, prints as its first 60 characters followed by
        // its size.
        out += "\n  " + (line.size() > 80 ? line.substr(0, 60) + "... (" +
                                                std::to_string(line.size()) + " bytes)"
                                          : line);
    }
    return out;
}

// Compares with == inside EXPECT_TRUE so that a failure prints the shortened lists and not 200 KB
// of text. Each argument is evaluated once. A braced list with commas needs parentheses around it,
// or the preprocessor splits it into several arguments.
#define EXPECT_LINES(actual, expected)                                                  \
    do {                                                                                \
        const Strings a_ = (actual);                                                    \
        const Strings e_ = (expected);                                                  \
        EXPECT_TRUE(a_ == e_) << "got:" << summary(a_) << "\nexpected:" << summary(e_); \
    } while (0)

// The list is in the order stored in the file, so comparing it unsorted checks the order as well
// as the content.
Strings vorbiscomment(const std::string& path) {
    return lines(mustRun("vorbiscomment -l " + quote(path)));
}

// Returns the whole decoded WAV, header included, so equal results mean identical samples and
// format. The WAV lies beside the input for a moment and is removed before a test lists the
// folder.
std::string decoded(const std::string& path) {
    const std::string wav = path + ".decoded.wav";
    mustRun("oggdec -Q -o " + quote(wav) + " " + quote(path) + " 2>&1");
    const Bytes bytes = sxtest::readFile(wav);
    std::remove(wav.c_str());
    return std::string(bytes.begin(), bytes.end());
}

// ogginfo finds nothing wrong with the Ogg part of the file (after `skip`
// bytes of tag).
void expectValidOgg(const std::string& path, size_t skip = 0) {
    std::string check = path;
    if (skip > 0) {
        const Bytes bytes = sxtest::readFile(path);
        // ogginfo gets a copy that starts at the first page, because bytes ahead of it are not
        // part of the Ogg stream. The copy is removed at the end, so folder listings stay exact.
        check = path + ".stripped.ogg";
        sxtest::writeFile(check,
                          Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end()));
    }
    int status = 0;
    const std::string out = sxtest::run("ogginfo " + quote(check) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    // The text is searched as well as the exit status, so that a complaint printed along with
    // status 0 also fails the test.
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    if (skip > 0) {
        std::remove(check.c_str());
    }
}

// The fixture member is the name given to fixture(), and expected lists the comments in stored
// order.
struct WriteCase {
    const char* name;
    const char* fixture;
    Fields fields;
    Strings expected;
};

TEST(OggTags, WritesCheckedByIndependentTools) {
    Fields plainChange;
    plainChange.title = u"New title";
    // One character takes two UTF-8 bytes (C3 A9). The other is a surrogate pair in UTF-16 and
    // takes four (F0 9D 84 9E), so converting the two halves separately would show up here.
    plainChange.artist = u"Caf\u00E9 \U0001D11E";
    plainChange.album = u"Album";
    plainChange.trackNumber = 12;
    // Nothing set: every comment of the plain fixture is a slot field, so the expected list is
    // empty.
    Fields none;
    Fields unknownChange;
    unknownChange.title = u"Song 2";
    // The same value as the first ARTIST in the file. The field counts as unchanged, and the
    // expected list therefore still holds ARTIST=Two.
    unknownChange.artist = u"One";
    Fields big;
    // Set before the year but expected after it, since the slot order decides and not the order of
    // assignment. The lyrics are no slot field and follow behind.
    big.comment = u"long header";
    big.year = u"2024";
    const WriteCase cases[] = {
        {"plain",
         "plain",
         plainChange,
         {"TITLE=New title", "ARTIST=Caf\xC3\xA9 \xF0\x9D\x84\x9E", "ALBUM=Album",
          "TRACKNUMBER=12"}},
        {"plain, nothing", "plain", none, {}},
        {"unknown comments kept",
         "unknown",
         unknownChange,
         {"TITLE=Song 2", "ARTIST=One", "REPLAYGAIN_TRACK_GAIN=-3.20 dB",
          "MUSICBRAINZ_TRACKID=0d1e2f3a-4b5c-6d7e-8f90-a1b2c3d4e5f6", "ARTIST=Two", kPicture,
          "Lyrics=la la la"}},
        {"header spanning pages", "big", big, {"DATE=2024", "COMMENT=long header", kLyrics}},
        {"behind an ID3v2 tag",
         "id3",
         plainChange,
         {"TITLE=New title", "ARTIST=Caf\xC3\xA9 \xF0\x9D\x84\x9E", "ALBUM=Album",
          "TRACKNUMBER=12"}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = fixture(c.fixture);
        // The length of id3Tag(), which expectValidOgg has to step over.
        const size_t skip = std::string(c.fixture) == "id3" ? 1000 : 0;
        Work work(source);
        // Decoded from the fixture, not from the working copy, so it stays independent of the
        // write being tested.
        const std::string audio = decoded(source);
        ASSERT_EQ(writeTags(work.path, c.fields), 0);
        expectValidOgg(work.path, skip);
        EXPECT_LINES(vorbiscomment(work.path), c.expected);
        EXPECT_TRUE(decoded(work.path) == audio) << "audio changed";
        EXPECT_EQ(work.files(), Strings{"song.ogg"});
        if (skip > 0) {
            const Bytes after = sxtest::readFile(work.path);
            EXPECT_EQ(Bytes(after.begin(), after.begin() + 1000), id3Tag());
        }
        // The same write again changes nothing.
        const Bytes first = sxtest::readFile(work.path);
        ASSERT_EQ(writeTags(work.path, c.fields), 0);
        EXPECT_TRUE(sxtest::readFile(work.path) == first);
    }
}

TEST(OggTags, AHostPassingBackWhatItReadKeepsTheFile) {
    for (const char* name : {"plain", "big"}) {
        SCOPED_TRACE(name);
        Work work(fixture(name));
        Strings before = vorbiscomment(work.path);
        // Both lists are sorted because a write may move comments; only the set of comments and
        // their repeats has to be the same.
        std::sort(before.begin(), before.end());
        ReadResult r = readTags(work.path);
        ASSERT_EQ(r.status, 0);
        Fields f;
        std::optional<std::u16string>* to[6] = {&f.title, &f.artist, &f.album,
                                                &f.year,  &f.genre,  &f.comment};
        for (size_t i = 0; i < 6; ++i) {
            // An absent field must stay unset, or the placeholder text itself would be written
            // into the file as a value.
            if (r.texts[i] != u"<untouched>") {
                *to[i] = r.texts[i];
            }
        }
        f.trackNumber = r.record.trackNumber;
        ASSERT_EQ(writeTags(work.path, f), 0);
        // The same comments; the slot fields come first, in slot order.
        Strings after = vorbiscomment(work.path);
        std::sort(after.begin(), after.end());
        EXPECT_LINES(after, before);
    }
}

TEST(OggTags, ReadsFieldsAndStreamProperties) {
    const ReadResult r = readTags(fixture("plain"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.texts[0], u"Tone");
    EXPECT_EQ(r.texts[1], u"Maker");
    EXPECT_EQ(r.texts[2], u"Album");
    EXPECT_EQ(r.texts[3], u"2020");
    EXPECT_EQ(r.texts[4], u"Test");
    EXPECT_EQ(r.texts[5], u"A test tone");
    EXPECT_EQ(r.record.trackNumber, 3);
    // The numbers ogginfo gives for the same file.
    const std::string info = mustRun("ogginfo " + quote(fixture("plain")));
    EXPECT_NE(info.find("Channels: " + std::to_string(r.record.channels)), std::string::npos);
    EXPECT_NE(info.find("Rate: " + std::to_string(r.record.sampleRate)), std::string::npos);
    // The literal zero pads a single digit: 3 seconds gives "0m:03". The fixture's length must
    // therefore stay under ten seconds.
    EXPECT_NE(info.find("Playback length: 0m:0" + std::to_string(r.record.durationSeconds)),
              std::string::npos);
    // Bytes over the 3 seconds, times 8 bits, divided by 1000, with the fraction dropped. A file
    // of 61000 bytes would give 162.67 and so 162.
    EXPECT_EQ(
        r.record.bitrateKbps,
        static_cast<int32_t>(static_cast<double>(sxtest::fileSize(fixture("plain"))) / 3 * 0.008));

    const ReadResult id3 = readTags(fixture("id3"));
    ASSERT_EQ(id3.status, 0);
    EXPECT_EQ(id3.texts[0], u"Tone");
    // The ID3v2 tag is not counted. Its 1000 bytes would add about 2.7 kb/s over 3 seconds.
    EXPECT_EQ(id3.record.bitrateKbps, r.record.bitrateKbps);

    const ReadResult unknown = readTags(fixture("unknown"));
    EXPECT_EQ(unknown.texts[0], u"Song");
    EXPECT_EQ(unknown.texts[1], u"One");  // the first of two
    EXPECT_EQ(unknown.texts[2], u"<untouched>");
    EXPECT_EQ(unknown.record.trackNumber, 0);

    const ReadResult big = readTags(fixture("big"));
    EXPECT_EQ(big.texts[0], u"Tone");
    EXPECT_EQ(big.texts[5], u"A test tone");
}

// Covers the return values: 0 for operation 2, 1 for operations that are not known, and -1 for a
// missing record or path. The comparison at the end shows that none of these calls changed the
// file.
TEST(OggTags, OperationsOtherThanReadAndWrite) {
    Work work(fixture("plain"));
    const Bytes before = sxtest::readFile(work.path);
    const std::u16string wide = sxtest::u16(work.path);
    OggTagRecord record{};
    record.path = wide.c_str();
    record.operation = 2;
    EXPECT_EQ(ReadWriteOggTags(&record), 0);
    for (const int32_t op : {3, -1, 1000}) {
        record.operation = op;
        EXPECT_EQ(ReadWriteOggTags(&record), 1);
    }
    EXPECT_EQ(ReadWriteOggTags(nullptr), -1);
    record.operation = 0;
    record.path = nullptr;
    EXPECT_EQ(ReadWriteOggTags(&record), -1);
    // A read without buffers fills the numbers only.
    record.path = wide.c_str();
    EXPECT_EQ(ReadWriteOggTags(&record), 0);
    EXPECT_EQ(record.channels, 2);
    EXPECT_TRUE(sxtest::readFile(work.path) == before);
}

// Bytes of the plain fixture at its pages.
struct Layout {
    Bytes file;
    size_t second;   // second page
    size_t third;    // third page
    size_t comment;  // comment packet
};

Layout plainLayout() {
    Layout l;
    l.file = sxtest::readFile(fixture("plain"));
    // The first page has a 27-byte header, one lacing byte and the 30-byte identification packet:
    // 27 + 1 + 30 = 58.
    l.second = 58;
    // Byte 26 of a page header is the number of lacing bytes. They follow the header, and the
    // packet data comes after them.
    l.comment = l.second + 27 + l.file[l.second + 26];
    size_t body = 0;
    // The lacing values add up to the size of the page body, so the next page begins right after
    // that many bytes.
    for (size_t i = 0; i < l.file[l.second + 26]; ++i) {
        body += l.file[l.second + 27 + i];
    }
    l.third = l.comment + body;
    return l;
}

// Overwrites four bytes in place, lowest byte first, as Vorbis comment lengths are stored:
// 0x7FFFFFF0 becomes F0 FF FF 7F. The page checksum is not recomputed.
void putLe32(Bytes& file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The Ogg checksum of the page of `size` bytes at `at` (CRC-32, generator
// 0x04C11DB7, most significant bit first, no inversion).
uint32_t oggChecksum(const Bytes& file, size_t at, size_t size) {
    uint32_t crc = 0;
    for (size_t i = at; i < at + size; ++i) {
        crc ^= static_cast<uint32_t>(file[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

TEST(OggTags, BadInputFailsAndLeavesTheFileAsItWas) {
    const Layout l = plainLayout();
    // The comment packet opens with a type byte and "vorbis", seven bytes, before the vendor
    // length. Only the low two of its four bytes are read, which is enough below 65536.
    const uint32_t vendorLength = l.file[l.comment + 7] | (l.file[l.comment + 8] << 8);
    // 7 bytes of packet start and 4 of vendor length make the 11. The comment count then takes 4
    // bytes itself, and the first comment's length field follows.
    const size_t count = l.comment + 11 + vendorLength;
    const size_t firstComment = count + 4;
    struct Case {
        const char* name;
        Bytes file;
        // Reading is more lenient than writing. Once the first page header is there, a read gives
        // 0 with whatever fields precede the damage; a write has to fail in every one of these
        // cases.
        int32_t read;
        std::u16string title;  // after a read that succeeds
    };
    std::vector<Case> cases;
    auto cut = [&](size_t size) { return Bytes(l.file.begin(), l.file.begin() + size); };
    cases.push_back({"empty", {}, -1, u""});
    cases.push_back({"garbage", Bytes(5000, 0x5A), -1, u""});
    cases.push_back({"10 bytes", cut(10), -1, u""});
    cases.push_back({"cut in the first page header", cut(20), -1, u""});
    // The packet starts at byte 28, so 12 of its 30 bytes are left.
    cases.push_back({"cut in the identification header", cut(40), 0, u"<untouched>"});
    cases.push_back({"cut after the first page", cut(58), 0, u"<untouched>"});
    cases.push_back({"cut in the second page header", cut(70), 0, u"<untouched>"});
    // Inside the second comment; the first is TITLE=Tone.
    cases.push_back({"cut in the comment list", cut(firstComment + 14 + 6), 0, u"Tone"});
    cases.push_back({"cut in the setup header", cut(l.third - 100), 0, u"Tone"});
    Bytes capture = l.file;
    capture[0] = 'X';
    cases.push_back({"wrong capture pattern", capture, -1, u""});
    Bytes countAll = l.file;
    putLe32(countAll, count, 0xFFFFFFFFu);
    // The first comment is still expected, so a read neither trusts the count nor insists on a
    // matching page checksum.
    cases.push_back({"comment count 0xFFFFFFFF", countAll, 0, u"Tone"});
    Bytes lengthPast = l.file;
    putLe32(lengthPast, firstComment, 0x7FFFFFF0u);
    cases.push_back({"comment length past the end", lengthPast, 0, u"<untouched>"});
    Bytes vendorPast = l.file;
    putLe32(vendorPast, l.comment + 7, 0xFFFFFFFFu);
    cases.push_back({"vendor length past the end", vendorPast, 0, u"<untouched>"});
    Bytes lacingPast = l.file;
    lacingPast[l.second + 26] = 255;  // a lacing table running into the packet
    cases.push_back({"second page lacing past its body", lacingPast, 0, u"<untouched>"});
    // Four bytes of 0x7F are the largest size the seven-bit form can hold, 268435455, far beyond
    // the end of this file.
    Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    id3.insert(id3.end(), l.file.begin(), l.file.end());
    cases.push_back({"ID3 size past the end", id3, -1, u""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work work(c.file);
        const ReadResult r = readTags(work.path);
        EXPECT_EQ(r.status, c.read);
        if (c.read == 0) {
            EXPECT_EQ(r.texts[0], c.title);
        }
        Fields f;
        f.title = u"changed";
        // Tried even where the read gave 0, because rewriting a header that is not whole would
        // lose what could not be parsed.
        EXPECT_EQ(writeTags(work.path, f), -1);
        EXPECT_TRUE(sxtest::readFile(work.path) == c.file);
        EXPECT_EQ(work.files(), Strings{"song.ogg"});
    }
    TempDir dir;
    EXPECT_EQ(readTags(dir.file("missing.ogg")).status, -1);
    EXPECT_EQ(writeTags(dir.file("missing.ogg"), Fields{}), -1);
    // A folder instead of a file has to fail like a missing file.
    EXPECT_EQ(readTags(dir.path()).status, -1);
}

// Header pages that oggdec cannot get through: a wrong checksum on the
// comment page, the comment packet cut short inside its page (the file goes
// on), a copy cut in the middle of its header pages. A write of either kind
// is refused and the file stays as it was.
TEST(OggTags, DamagedHeaderPagesRefuseAWrite) {
    const Layout l = plainLayout();
    Bytes checksum = l.file;
    checksum[l.second + 22] ^= 0x01;
    // The comment packet's last 8 bytes taken out of its page (its lacing
    // and the page's checksum made to match): its comment list now runs past
    // its end.
    size_t segment = 0;
    while (l.file[l.second + 27 + segment] == 255) {
        ++segment;
    }
    const size_t packetEnd = l.comment + segment * 255 + l.file[l.second + 27 + segment];
    ASSERT_GE(l.file[l.second + 27 + segment], 8);
    Bytes shortPacket(l.file.begin(), l.file.begin() + static_cast<std::ptrdiff_t>(packetEnd - 8));
    shortPacket.insert(shortPacket.end(), l.file.begin() + static_cast<std::ptrdiff_t>(packetEnd),
                       l.file.end());
    shortPacket[l.second + 27 + segment] -= 8;
    putLe32(shortPacket, l.second + 22, 0);
    putLe32(shortPacket, l.second + 22, oggChecksum(shortPacket, l.second, l.third - 8 - l.second));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"a wrong checksum on the comment page", checksum},
        {"the comment packet cut short", shortPacket},
        {"cut in the middle of the header pages",
         Bytes(l.file.begin(),
               l.file.begin() + static_cast<std::ptrdiff_t>((l.second + l.third) / 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Work work(c.file);
        int status = 0;
        sxtest::run("oggdec -Q -o /dev/null " + quote(work.path) + " 2>&1", &status);
        EXPECT_NE(status, 0);
        Fields f;
        f.title = u"changed";
        EXPECT_EQ(writeTags(work.path, f), -1);
        const std::u16string path = sxtest::u16(work.path);
        const std::u16string name = u"TITLE";
        const std::u16string value = u"changed";
        SXTag tag{name.c_str(), value.c_str()};
        SXTagList list{1, &tag, 0, nullptr};
        EXPECT_LT(SXWriteTagList(path.c_str(), &list, SX_TAGS_MERGE), 0);
        EXPECT_TRUE(sxtest::readFile(work.path) == c.file);
        EXPECT_EQ(work.files(), Strings{"song.ogg"});
    }
}

// Files that vorbiscomment and mutagen write, and so do we: junk between
// pages, a last page cut short, a damaged audio page, a comment header over
// several pages in a file without an end-of-stream page. The header pages
// are rewritten, every byte after them is copied as it was (renumbered where
// the header takes more pages).
TEST(OggTags, DamagedAudioDoesNotStopAWrite) {
    const Layout l = plainLayout();
    Bytes junk = l.file;
    junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(l.third), 40, 'j');
    Bytes flipped = l.file;
    // A page header and the longest lacing table take 27 + 255 = 282 bytes, so offset 300 is past
    // both and in the page body. One flipped bit is enough to break the checksum.
    flipped[l.third + 300] ^= 0x20;
    Bytes noEnd = l.file;
    noEnd[l.file.size() - 1] ^= 0x01;  // the last page's body, so its checksum fails
    const struct {
        const char* name;
        Bytes file;
        std::u16string title;
    } cases[] = {
        {"junk between pages", junk, u"changed"},
        {"cut in the third page", Bytes(l.file.begin(), l.file.begin() + l.third + 500),
         u"changed"},
        {"cut before the last byte", Bytes(l.file.begin(), l.file.end() - 1), u"changed"},
        {"a damaged audio page", flipped, u"changed"},
        {"junk and a title over several pages", junk, std::u16string(70000, u'T')},
        {"a cut file and a title over several pages", Bytes(l.file.begin(), l.file.end() - 1),
         std::u16string(70000, u'T')},
        {"a damaged last page and a title over several pages", noEnd, std::u16string(70000, u'T')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Work work(c.file);
        Fields f;
        f.title = c.title;
        ASSERT_EQ(writeTags(work.path, f), 0);
        EXPECT_EQ(work.files(), Strings{"song.ogg"});
        const Strings read = vorbiscomment(work.path);
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read[0], "TITLE=" + sxtest::u8(c.title));
        // mutagen reads the comment too.
        EXPECT_EQ(mustRun(quote(sxtest::pythonPath()) +
                          " -c \"import sys\nfrom mutagen.oggvorbis import "
                          "OggVorbis\nprint(len(OggVorbis(sys.argv[1])['title'][0]))\" " +
                          quote(work.path) + " 2>&1"),
                  std::to_string(c.title.size()) + "\n");
        // The bytes after the header pages are the old ones, from the third
        // page's body on; a renumbered page differs in its sequence number
        // and checksum alone.
        auto masked = [](Bytes bytes) {
            // Clears bytes 18 to 25 of each page header, the sequence number and the checksum. It
            // looks at every offset instead of jumping from page to page, because junk and cut
            // pages break that chain.
            for (size_t at = 0; at + 26 <= bytes.size(); ++at) {
                if (std::memcmp(&bytes[at], "OggS", 4) == 0) {
                    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 18),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + 26), 0);
                }
            }
            return bytes;
        };
        const Bytes now = sxtest::readFile(work.path);
        // Counted from the end of the file, since the new header pages may be longer or shorter
        // than the old. For the file cut 500 bytes into the third page this compares the last 473
        // bytes.
        const size_t tail = c.file.size() - l.third - 27;
        ASSERT_GE(now.size(), tail);
        const Bytes oldTail(c.file.end() - static_cast<std::ptrdiff_t>(tail), c.file.end());
        const Bytes newTail(now.end() - static_cast<std::ptrdiff_t>(tail), now.end());
        EXPECT_TRUE(masked(oldTail) == masked(newTail));
    }
}

// Writing a field replaces every comment of its name; a field that keeps
// its value keeps its repeats.
TEST(OggTags, AWrittenFieldReplacesEveryCommentOfItsName) {
    TempDir dir;
    const std::string path = dir.file("genres.ogg");
    mustRun("cp " + quote(fixture("plain")) + " " + quote(path));
    mustRun("vorbiscomment -w -t GENRE=Rock -t GENRE=Pop -t ARTIST=One -t ARTIST=Two " +
            quote(path));
    mustRun(quote(sxtest::cliPath()) + " tags " + quote(path) + " --set genre=Jazz");
    EXPECT_EQ(vorbiscomment(path), (Strings{"GENRE=Jazz", "ARTIST=One", "ARTIST=Two"}));
    EXPECT_EQ(mustRun(quote(sxtest::pythonPath()) +
                      " -c \"import sys\nfrom mutagen.oggvorbis import "
                      "OggVorbis\nprint(OggVorbis(sys.argv[1])['genre'])\" " +
                      quote(path) + " 2>&1"),
              "['Jazz']\n");
    // Set to the value its first comment has, a repeated name still ends up
    // with that one value.
    mustRun("vorbiscomment -w -t GENRE=Rock -t GENRE=Pop -t ARTIST=One -t ARTIST=Two " +
            quote(path));
    mustRun(quote(sxtest::cliPath()) + " tags " + quote(path) + " --set genre=Rock");
    EXPECT_EQ(vorbiscomment(path), (Strings{"GENRE=Rock", "ARTIST=One", "ARTIST=Two"}));
}

TEST(OggTags, TheReplacementKeepsPermissionsAndTheOldTemporaryNameIsNoTrap) {
    // None of these is 0600 or 0644, the modes a new file commonly gets, so a replacement that did
    // not take over the mode would be noticed.
    for (const mode_t mode : {mode_t{0640}, mode_t{0755}, mode_t{0604}}) {
        Work work(fixture("plain"));
        ASSERT_EQ(chmod(work.path.c_str(), mode), 0);
        Fields f;
        f.title = u"x";
        ASSERT_EQ(writeTags(work.path, f), 0);
        struct stat st;
        ASSERT_EQ(stat(work.path.c_str(), &st), 0);
        // The mask removes the file type bits, which stat returns in the same number.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    // A stale file and a link under the temporary name.
    Work stale(fixture("plain"));
    sxtest::writeFile(stale.path + "~", std::string("stale"));
    Fields f;
    f.title = u"x";
    ASSERT_EQ(writeTags(stale.path, f), 0);
    EXPECT_EQ(stale.files(), Strings{"song.ogg"});

    Work linked(fixture("plain"));
    const std::string victim = linked.dir.file("victim");
    sxtest::writeFile(victim, std::string("keep me"));
    // A write that followed the link would replace the contents of victim, which is checked below.
    ASSERT_EQ(symlink(victim.c_str(), (linked.path + "~").c_str()), 0);
    ASSERT_EQ(writeTags(linked.path, f), 0);
    EXPECT_EQ(sxtest::readFile(victim), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // Title alone, since the other fields of f are unset and so are removed.
    EXPECT_EQ(vorbiscomment(linked.path), Strings{"TITLE=x"});
}

TEST(OggTags, AFailedReplacementLeavesTheOriginal) {
    // The temporary name is taken by a folder that cannot be removed.
    Work blocked(fixture("plain"));
    const Bytes before = sxtest::readFile(blocked.path);
    std::filesystem::create_directory(blocked.path + "~");
    // The file inside makes the folder non-empty, so neither unlink nor rmdir can clear the name.
    sxtest::writeFile(blocked.path + "~/inside", std::string("x"));
    Fields f;
    f.title = u"x";
    EXPECT_EQ(writeTags(blocked.path, f), -1);
    EXPECT_TRUE(sxtest::readFile(blocked.path) == before);
    EXPECT_TRUE(sxtest::exists(blocked.path + "~/inside"));

    // The disk fills up during the copy: a file size limit in a child.
    for (const char* name : {"plain", "big"}) {
        Work full(fixture(name));
        const Bytes original = sxtest::readFile(full.path);
        // Half the original size makes the copy run out of room partway. The lambda turns the
        // expected -1 into 0, the value the comparison looks for.
        EXPECT_EQ(sxtest::withFileLimit(original.size() / 2,
                                        [&] { return writeTags(full.path, f) == -1 ? 0 : 1; }),
                  0)
            << name;
        EXPECT_TRUE(sxtest::readFile(full.path) == original) << name;
        EXPECT_EQ(full.files(), Strings{"song.ogg"}) << name;
    }
}

TEST(OggTags, CommandLineShowsAndChangesFields) {
    Work work(fixture("plain"));
    const std::string tool = quote(sxtest::cliPath());
    const std::string shown = mustRun(tool + " tags " + quote(work.path));
    // The comments as the file holds them, and nothing else.
    EXPECT_LINES(lines(shown), (Strings{"TITLE=Tone", "ARTIST=Maker", "ALBUM=Album", "DATE=2020",
                                        "GENRE=Test", "TRACKNUMBER=3", "COMMENT=A test tone"}));

    const std::string changed =
        mustRun(tool + " tags " + quote(work.path) +
                " --set title=Renamed --set 'ARTIST=Two Words' --set track=9 --set genre=");
    EXPECT_NE(changed.find("TITLE=Renamed\n"), std::string::npos) << changed;
    EXPECT_LINES(vorbiscomment(work.path),
                 (Strings{"TITLE=Renamed", "ARTIST=Two Words", "ALBUM=Album", "DATE=2020",
                          "TRACKNUMBER=9", "COMMENT=A test tone"}));
    expectValidOgg(work.path);

    const Bytes before = sxtest::readFile(work.path);
    int status = 0;
    // Any name a comment can hold may be set; one with '~' it cannot.
    sxtest::run(tool + " tags " + quote(work.path) + " --set 'bo~gus=1' 2>&1", &status);
    EXPECT_EQ(status, 2);
    sxtest::run(tool + " tags " + quote(work.path) + " --set track=x 2>&1", &status);
    EXPECT_EQ(status, 2);
    sxtest::run(tool + " tags 2>&1", &status);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(sxtest::readFile(work.path) == before);

    sxtest::writeFile(work.dir.file("text.ogg"), std::string("not audio"));
    const std::string refused =
        sxtest::run(tool + " tags " + quote(work.dir.file("text.ogg")) + " 2>&1", &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(refused.find("Invalid or corrupt data"), std::string::npos) << refused;
}

// A stop signal during `sxconvert tags --set` waits for the rewrite: the file
// holds the change in full, no temporary copy is left, and the exit status is 1.
TEST(OggTags, AStopSignalWaitsForTheRewrite) {
    Work work(fixture("plain"));
    // 50 MB after the stream keep the copy through the temporary file going
    // for a while.
    {
        Bytes file = sxtest::readFile(work.path);
        // The added zeros lie behind the last page, and the size check below also shows that the
        // rewrite carries them over.
        file.resize(file.size() + 50 * 1024 * 1024, 0);
        sxtest::writeFile(work.path, file);
    }
    const uint64_t size = sxtest::fileSize(work.path);
    const int child =
        sxtest::startCliAndStopAt({"tags", work.path, "--set", "title=Stopped"}, work.path + "~");
    ASSERT_GT(child, 0);
    EXPECT_EQ(sxtest::signalAndWait(child, {SIGINT, SIGTERM}), 1);
    EXPECT_EQ(work.files(), Strings{"song.ogg"});
    // "Tone" became "Stopped": three bytes more.
    EXPECT_EQ(sxtest::fileSize(work.path), size + 3);
    const Strings comments = vorbiscomment(work.path);
    EXPECT_NE(std::find(comments.begin(), comments.end(), "TITLE=Stopped"), comments.end());
}

}  // namespace
