// SXReadTagList and SXWriteTagList on files of every type tagged by
// independent taggers: what they read is what mutagen reads; writes are seen
// by mutagen and ffprobe, keep the other tags and the audio; bad files and
// refused writes leave the file byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sxconvert.h"
#include "tag_fixture.h"
#include "test_support.h"
#include "wma_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;
using sxtest::TempDir;

// The value is above the range of int32_t, so the cast makes it negative (-2147024809), in line
// with the tests that only ask for a result below 0.
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A host's list, owning its texts.
struct HostList {
    // The entries of tags and pictures hold bare pointers into these strings, so texts must
    // neither grow past its reserve nor be changed once they are filled.
    std::vector<std::u16string> texts;
    std::vector<SXTag> tags;
    std::vector<SXTagPicture> pictures;
    SXTagList list{};

    explicit HostList(const Pairs& pairs,
                      const std::vector<std::pair<uint32_t, const Bytes*>>& covers = {}) {
        // Needed for correctness, not speed: a reallocation would move the strings, and a short
        // one keeps its characters inside the object, so pointers taken earlier would dangle. Each
        // pair and each cover adds two strings; three pairs and one cover reserve 8.
        texts.reserve(2 * pairs.size() + 2 * covers.size());
        for (const auto& [name, value] : pairs) {
            texts.push_back(sxtest::u16(name));
            const SXCHAR* n = texts.back().c_str();
            texts.push_back(sxtest::u16(value));
            tags.push_back({n, texts.back().c_str()});
        }
        for (const auto& [type, data] : covers) {
            texts.push_back(u"image/png");
            const SXCHAR* mime = texts.back().c_str();
            texts.push_back(u"");
            // Points at the caller's picture bytes without copying them, so they must outlive this
            // object.
            pictures.push_back({type, mime, texts.back().c_str(),
                                static_cast<uint32_t>(data->size()), data->data()});
        }
        // Filled in last, because data() of both vectors may change while entries are still being
        // added.
        list = {static_cast<uint32_t>(tags.size()), tags.data(),
                static_cast<uint32_t>(pictures.size()), pictures.data()};
    }
    // A copy would have its own strings, while its tags still pointed at those of the first
    // object.
    HostList(const HostList&) = delete;
    HostList& operator=(const HostList&) = delete;
};

// Returns the library's status as it is: 0 for success, negative for a refusal. The flags are not
// checked here, so a test can pass a value that is not valid.
int32_t write(const std::string& path, const HostList& list, uint32_t flags) {
    return SXWriteTagList(sxtest::u16(path).c_str(), &list.list, flags);
}

std::string md5Of(const Bytes& bytes) {
    TempDir dir;
    sxtest::writeFile(dir.file("b"), bytes);
    return sxtest::mustRun("md5sum " + sxtest::quote(dir.file("b"))).substr(0, 32);
}

// What SXReadTagList gives, in the form of sxtest::mutagenTags.
Strings ourTags(const std::string& path, int32_t* status) {
    SXTagList* list = nullptr;
    *status = SXReadTagList(sxtest::u16(path).c_str(), &list);
    Strings out;
    // A failed read must leave the list null, so there is nothing to free on this path. Every
    // caller that expects a failure gets this check with it.
    if (*status != 0) {
        EXPECT_EQ(list, nullptr);
        return out;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        out.push_back(sxtest::u8(list->tags[i].name) + "=" + sxtest::u8(list->tags[i].value));
    }
    // Track and disc numbers as sxtest::mutagenTags gives them: "03" is 3.
    for (std::string& t : out) {
        if (t.rfind("TRACKNUMBER=0", 0) == 0 || t.rfind("DISCNUMBER=0", 0) == 0) {
            // For "TRACKNUMBER=03" the '=' is at 11 and the first other digit at 13, so one
            // character is erased at 12, which leaves "TRACKNUMBER=3".
            const size_t digit = t.find_first_not_of('0', t.find('=') + 1);
            t.erase(t.find('=') + 1, digit - t.find('=') - 1);
        }
    }
    // Sorted before the pictures are added, so those stay behind the text entries. Entries with
    // the same name and value are reduced to one.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    for (uint32_t i = 0; i < list->pictureCount; ++i) {
        const SXTagPicture& p = list->pictures[i];
        out.push_back("PICTURE=" + std::to_string(p.type) + ":" + sxtest::u8(p.mimeType) + ":" +
                      std::to_string(p.size) + ":" + md5Of(Bytes(p.data, p.data + p.size)));
    }
    // Names, values and picture digests have all been copied into out by now; the list belongs to
    // the library and must be given back through its own function.
    SXFreeTagList(list);
    return out;
}

// A private copy of the tagged fixture in its own directory. dir has to be declared before path,
// because members are initialised in that order and path is made from dir.
struct Work {
    TempDir dir;
    std::string path;
    explicit Work(const std::string& ext) : path(dir.file("song." + ext)) {
        sxtest::writeFile(path, sxtest::readFile(sxtest::taggedFixture(ext)));
    }
    Strings files() const { return sxtest::listDir(dir.path()); }
};

// The callers' prefixes end in '=', so removing "TITLE=" leaves a longer name that merely begins
// with TITLE. The list is taken by value and the caller's stays whole.
Strings without(Strings tags, const std::string& prefix) {
    std::erase_if(tags, [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    return tags;
}

// The parameter is a file extension, which selects both the fixture and the type under test.
class TagWrites : public testing::TestWithParam<const char*> {
  protected:
    std::string ext() const { return GetParam(); }
};

TEST_P(TagWrites, ReadsWhatMutagenReads) {
    Work work(ext());
    int32_t status = -1;
    const Strings ours = ourTags(work.path, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ours, sxtest::mutagenTags(work.path));
    EXPECT_EQ(SXGetLastError(), 0);
}

// One merge replaces a value, removes one and adds a long one; all other entries, the cover and
// the audio must come out as before. A second merge then makes the long value short again, so that
// the tag has to shrink as well as grow.
TEST_P(TagWrites, MergeChangesOnlyTheNamesGiven) {
    Work work(ext());
    const Strings before = sxtest::mutagenTags(work.path);
    const std::string audio = sxtest::audioMd5(work.path);
    // Longer than a 16-bit length can count, which stops at 65535.
    const std::string big(100000, 'x');
    // "title" in lower case must replace TITLE and not stand beside it, and the empty value
    // removes GENRE. The bytes c3 bc are one letter in UTF-8, so text beyond ASCII is covered too.
    const HostList changes(Pairs{{"title", "New title \xc3\xbc"}, {"GENRE", ""}, {"LYRICS", big}});
    ASSERT_EQ(write(work.path, changes, SX_TAGS_MERGE), 0);

    Strings expected = without(without(before, "TITLE="), "GENRE=");
    expected.push_back("TITLE=New title \xc3\xbc");
    expected.push_back("LYRICS=" + big);
    std::sort(expected.begin(), expected.end() - 1);  // the picture stays last
    // Moves the PICTURE entry behind the text entries. The sort that follows leaves out this last
    // element and puts LYRICS, which was added last, in its place. This relies on the fixture
    // having exactly one picture.
    std::stable_partition(expected.begin(), expected.end(),
                          [](const std::string& t) { return t.rfind("PICTURE=", 0) != 0; });
    std::sort(expected.begin(), expected.end() - 1);
    EXPECT_EQ(sxtest::mutagenTags(work.path), expected);
    const Strings probed = sxtest::ffprobeTags(work.path);
    // A second reader confirms the change; here the name is looked for in lower case, unlike in
    // mutagen's list.
    EXPECT_NE(std::find(probed.begin(), probed.end(), "title=New title \xc3\xbc"), probed.end())
        << testing::PrintToString(probed);
    EXPECT_EQ(sxtest::audioMd5(work.path), audio);
    EXPECT_EQ(work.files(), Strings{"song." + ext()});

    // A second save over the first, back to a short value.
    const HostList again(Pairs{{"LYRICS", "short"}});
    ASSERT_EQ(write(work.path, again, SX_TAGS_MERGE), 0);
    const Strings now = sxtest::mutagenTags(work.path);
    EXPECT_NE(std::find(now.begin(), now.end(), "LYRICS=short"), now.end());
    EXPECT_EQ(sxtest::audioMd5(work.path), audio);
}

TEST_P(TagWrites, ReplaceSetsExactlyTheList) {
    Work work(ext());
    const std::string audio = sxtest::audioMd5(work.path);
    Bytes cover = sxtest::fixtureCover();
    // The fixture's cover is padded with 0x5A up to 70000 bytes, above the 65535 that a 16-bit
    // length can hold. The expected digest is taken from the padded bytes.
    cover.resize(70000, 0x5A);  // more than one ASF attribute value holds
    // ARTIST is given twice: both values must be kept as entries of their own, not joined and not
    // reduced to the last one.
    const HostList list(Pairs{{"ARTIST", "One"}, {"ARTIST", "Two"}, {"TRACKNUMBER", "7"}},
                        {{3, &cover}});
    ASSERT_EQ(write(work.path, list, SX_TAGS_REPLACE), 0);
    // Written in the order in which both readers give their lists, text entries sorted and the
    // picture last, so it can be compared directly.
    const Strings expected = {"ARTIST=One", "ARTIST=Two", "TRACKNUMBER=7",
                              "PICTURE=3:image/png:70000:" + md5Of(cover)};
    EXPECT_EQ(sxtest::mutagenTags(work.path), expected);
    int32_t status = -1;
    EXPECT_EQ(ourTags(work.path, &status), expected);
    EXPECT_EQ(sxtest::audioMd5(work.path), audio);

    // Replacing with an empty list removes every tag and the cover. The temporary list lives until
    // the call has returned, so its pointers hold for that long.
    ASSERT_EQ(write(work.path, HostList(Pairs{}), SX_TAGS_REPLACE), 0);
    EXPECT_EQ(sxtest::mutagenTags(work.path), Strings{});
    EXPECT_EQ(sxtest::audioMd5(work.path), audio);
    EXPECT_EQ(work.files(), Strings{"song." + ext()});
}

TEST_P(TagWrites, RefusedWritesChangeNothing) {
    Work work(ext());
    // Kept for the byte comparison at the end, which covers all the refused calls together. In the
    // first two calls a valid TITLE comes before the bad name, so a write that stored entries
    // until it met an error would be noticed.
    const Bytes original = sxtest::readFile(work.path);
    // A name no format holds, and one only Windows Media files hold.
    EXPECT_EQ(write(work.path, HostList(Pairs{{"TITLE", "x"}, {"", "y"}}), SX_TAGS_MERGE),
              kInvalidArg);
    EXPECT_EQ(SXGetLastError(), kInvalidArg);
    EXPECT_EQ(write(work.path, HostList(Pairs{{"TITLE", "x"}, {"BAD=NAME", "y"}}), SX_TAGS_MERGE),
              ext() == "wma" ? 0 : kInvalidArg);
    // For this type the name is accepted and the file has really changed, so it is put back;
    // otherwise the final comparison would fail for a write that was meant to succeed.
    if (ext() == "wma") {
        sxtest::writeFile(work.path, original);
    }
    // 7 is neither of the two modes, and must be refused even though the list itself is valid.
    EXPECT_EQ(write(work.path, HostList(Pairs{{"TITLE", "x"}}), 7), kInvalidArg);
    // A file without write permission (root may write anyway; the call may not).
    ASSERT_EQ(::chmod(work.path.c_str(), 0444), 0);
    // The expected code is the standard Windows one for access denied, so a host can tell a
    // read-only file from a bad argument.
    EXPECT_EQ(write(work.path, HostList(Pairs{{"TITLE", "x"}}), SX_TAGS_MERGE),
              static_cast<int32_t>(0x80070005));
    ASSERT_EQ(::chmod(work.path.c_str(), 0644), 0);
    EXPECT_TRUE(sxtest::readFile(work.path) == original);
    EXPECT_EQ(work.files(), Strings{"song." + ext()});
}

INSTANTIATE_TEST_SUITE_P(Types, TagWrites, testing::Values("mp3", "ape", "wav", "ogg", "wma"),
                         [](const auto& param) { return std::string(param.param); });

// Damaged and wrong files: a clear failure for read and write, the file as it
// was, nothing left beside it.
TEST(TagWrites, DamagedFilesFailCleanly) {
    const Bytes mp3 = sxtest::readFile(sxtest::taggedFixture("mp3"));
    const Bytes ape = sxtest::readFile(sxtest::taggedFixture("ape"));
    const Bytes wav = sxtest::readFile(sxtest::taggedFixture("wav"));
    const Bytes ogg = sxtest::readFile(sxtest::taggedFixture("ogg"));
    // Takes the bytes by value and returns the changed copy, so each row starts from the intact
    // fixture. The patch overwrites in place and must fit within the bytes.
    auto patched = [](Bytes bytes, size_t at, const Bytes& with) {
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    // The APEv2 footer: item count at 16 within the last 32 bytes.
    const size_t apeFooter = ape.size() - 32;
    Bytes wavCut(wav.begin(), wav.end() - 200);  // the id3 chunk runs past the end
    // Junk, then a damaged ID3v2 header, then the MP3's audio: TagLib takes
    // the header for the file's tag and would cut the audio where it ends.
    const size_t id3 =
        10 + ((size_t{mp3[6]} << 21) | (size_t{mp3[7]} << 14) | (size_t{mp3[8]} << 7) | mp3[9]);
    Bytes buried(200, 'j');
    // The size bytes 0, 0, 0x20, 0 claim 32 * 128 = 4096 bytes of tag, but the MP3's audio follows
    // directly, so those 4096 bytes are really audio.
    const Bytes header = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x20, 0};
    buried.insert(buried.end(), header.begin(), header.end());
    buried.insert(buried.end(), mp3.begin() + static_cast<std::ptrdiff_t>(id3), mp3.end());
    struct Case {
        const char* name;
        Bytes bytes;
        bool readable = false;  // only the write is refused
    };
    // In the MP3 rows, four times 0x7F is the largest ID3v2 size, 268435455, far past the end,
    // while 0x80 sets a bit that such a size byte may not have. The APE rows set the item count
    // and, at 12, the tag size to huge values. Further rows are empty, hold another type's data
    // under the wrong extension, or stop after 100 bytes.
    const std::vector<Case> cases = {
        {"id3_past_end.mp3", patched(mp3, 6, {0x7F, 0x7F, 0x7F, 0x7F})},
        {"id3_bad_size.mp3", patched(mp3, 6, {0x80, 0, 0, 0})},
        {"ape_items.ape", patched(ape, apeFooter + 16, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"ape_size.ape", patched(ape, apeFooter + 12, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"cut_tag.wav", wavCut},
        {"buried_id3.mp3", buried, true},
        {"empty.mp3", {}},
        {"empty.ape", {}},
        {"empty.wav", {}},
        {"empty.ogg", {}},
        {"empty.wma", {}},
        {"ogg_as.mp3", ogg},
        {"mp3_as.ape", mp3},
        {"mp3_as.wav", mp3},
        {"wav_as.ogg", wav},
        {"wav_as.wma", wav},
        {"cut.ogg", Bytes(ogg.begin(), ogg.begin() + 100)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file(c.name);
        sxtest::writeFile(path, c.bytes);
        int32_t status = 0;
        ourTags(path, &status);
        EXPECT_EQ(status == 0, c.readable) << c.name;
        // Both modes are tried, since replacing does not need the old tags and might otherwise get
        // past damage that stops a merge.
        EXPECT_LT(write(path, HostList(Pairs{{"TITLE", "x"}}), SX_TAGS_MERGE), 0) << c.name;
        EXPECT_LT(write(path, HostList(Pairs{{"TITLE", "x"}}), SX_TAGS_REPLACE), 0) << c.name;
        EXPECT_TRUE(sxtest::readFile(path) == c.bytes) << c.name;
        EXPECT_EQ(sxtest::listDir(dir.path()), Strings{c.name}) << c.name;
    }
}

// Files the fuzzer found, on which TagLib's save made a file that read back
// wrong: an APE header before the MP3 frames (the saved file could not be
// read at all), an ID3v2.3 tag with a picture and a broken title frame (the
// saved file held four titles). A write either reads back exactly as
// written or fails with the file byte for byte as it was.
TEST(TagWrites, AWriteReadsBackAsWrittenOrChangesNothing) {
    for (const char* name : {"tag-write-unreadable.mp3", "tag-write-garbled-title.mp3"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file(name);
        const Bytes original =
            sxtest::readFile(sxtest::sourceDir() + "/tests/fixtures/fuzz/" + name);
        sxtest::writeFile(path, original);
        int32_t status = -1;
        const Strings before = ourTags(path, &status);
        // The file must be readable as it stands, because the expected tags are built from this
        // first reading.
        ASSERT_EQ(status, 0);
        for (const char* title : {"X", "fuzz"}) {
            const int32_t written = write(path, HostList(Pairs{{"TITLE", title}}), SX_TAGS_MERGE);
            if (written != 0) {
                EXPECT_LT(written, 0);
                EXPECT_TRUE(sxtest::readFile(path) == original);
                EXPECT_EQ(sxtest::listDir(dir.path()), Strings{name});
                continue;
            }
            // Both rounds start from the tags read at the beginning: a merge of TITLE leaves the
            // rest alone, and the title from the round before is dropped here.
            Strings expected = without(before, "TITLE=");
            expected.push_back(std::string("TITLE=") + title);
            std::sort(expected.begin(), expected.end());
            // A plain sort would put PICTURE= among the text entries, for example before TITLE=,
            // while ourTags lists pictures after them.
            std::stable_partition(expected.begin(), expected.end(),
                                  [](const std::string& t) { return t.rfind("PICTURE=", 0) != 0; });
            EXPECT_EQ(ourTags(path, &status), expected);
            EXPECT_EQ(status, 0);
        }
    }
}

TEST(TagWrites, BadArgumentsAndMissingFiles) {
    TempDir dir;
    // Starts as a pointer that is not null, so finding null after the refused call proves that the
    // function cleared it. Otherwise a host could go on to free a stray pointer.
    SXTagList* list = reinterpret_cast<SXTagList*>(1);
    EXPECT_EQ(SXReadTagList(nullptr, &list), kInvalidArg);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(SXReadTagList(u"x.mp3", nullptr), kInvalidArg);
    EXPECT_EQ(SXWriteTagList(u"x.mp3", nullptr, 0), kInvalidArg);
    const std::string missing = dir.file("missing.mp3");
    EXPECT_LT(SXReadTagList(sxtest::u16(missing).c_str(), &list), 0);
    EXPECT_LT(write(missing, HostList(Pairs{{"TITLE", "x"}}), SX_TAGS_REPLACE), 0);
    const std::string other = dir.file("song.wv");
    // The contents match the extension, so the refusal is about an unsupported type and not about
    // a damaged file.
    sxtest::writeFile(other, std::string("wvpk"));
    EXPECT_EQ(SXReadTagList(sxtest::u16(other).c_str(), &list), SX_E_UNSUPPORTED_INPUT);
    EXPECT_EQ(SXGetLastError(), SX_E_UNSUPPORTED_INPUT);
    // Freeing null must do nothing, because a failed read leaves the host with a null list.
    SXFreeTagList(nullptr);
    // The listing also shows that the write to missing.mp3 did not create the file.
    EXPECT_EQ(sxtest::listDir(dir.path()), Strings{"song.wv"});
}

// A conversion whose output cannot be tagged still succeeds, with the
// warning; its output is what a conversion without CopyTags gives.
TEST(TagWrites, ConversionWithUnreadableTagsWarns) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 0.5);
    // A LIST chunk that claims more bytes than the file has.
    Bytes bytes = sxtest::readFile(wav);
    // The size bytes FF FF 00 00 are little-endian for 65535, but only the 4 bytes of INFO follow.
    // The chunk comes after the audio, which therefore stays readable.
    const Bytes list = {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0, 0, 'I', 'N', 'F', 'O'};
    bytes.insert(bytes.end(), list.begin(), list.end());
    sxtest::writeFile(wav, bytes);
    // Both values are spelled as uint8_t because a braced list in a loop needs elements of one
    // type.
    for (uint8_t flags : {uint8_t{CopyTags}, uint8_t{0}}) {
        const std::string out = dir.file(flags != 0 ? "tagged.ogg" : "plain.ogg");
        // params holds only pointers, so both strings need names that live until the conversion
        // returns.
        const std::u16string in16 = sxtest::u16(wav);
        const std::u16string out16 = sxtest::u16(out);
        ConvertParams params{};
        params.inputName = in16.c_str();
        params.outputName = out16.c_str();
        params.format.outputType = SX_OUTPUT_OGG;
        params.format.nChannels = 2;
        params.format.nSamplesPerSec = 44100;
        params.format.nAvgBytesPerSec = 3;
        params.flags = flags;
        ASSERT_EQ(SXConvertFile(&params, nullptr), 0);
        // The call returns 0 in both rounds; only the last error tells the host that the tags were
        // left out, and it must be 0 when no copy was asked for.
        EXPECT_EQ(SXGetLastError(), flags != 0 ? SX_W_TAGS_NOT_COPIED : 0);
    }
    EXPECT_EQ(sxtest::audioMd5(dir.file("tagged.ogg")), sxtest::audioMd5(dir.file("plain.ogg")));
    SXCHAR text[100];
    // A positive result means that a text was written, so a host can show the warning as it shows
    // errors.
    EXPECT_GT(SXFormatError(SX_W_TAGS_NOT_COPIED, text, 100), 0);
    EXPECT_EQ(sxtest::listDir(dir.path()), (Strings{"in.wav", "plain.ogg", "tagged.ogg"}));
}

}  // namespace

namespace {

// sxconvert tags on every type: --remove, --set and --json in one call; the
// JSON is what the file holds afterwards, as mutagen reads it.
TEST(TagsCommand, EditsAndListsEveryType) {
    const std::string tool = sxtest::quote(sxtest::cliPath());
    for (const char* ext : {"mp3", "ape", "wav", "ogg", "wma"}) {
        Work work(ext);
        // The names are given as a user might type them: "mood" and "Album" must match whatever
        // their case, and "track" must arrive as TRACKNUMBER.
        const std::string json =
            sxtest::mustRun(tool + " tags " + sxtest::quote(work.path) +
                            " --remove mood --set Album=Changed --set track=5 --json");
        sxtest::writeFile(work.dir.file("listing.json"), json);
        // The script prints one line for each tag and picture, which makes the checks below simple
        // searches. Loading it with Python's json module also proves that the output is valid
        // JSON.
        const std::string parsed = sxtest::runPython(
            "import json\nd = json.load(open(" + sxtest::quote(work.dir.file("listing.json")) +
            "))\nfor t in d['tags']: print('%s=%s' % (t['name'], t['value']))\n"
            "for p in d['pictures']: print('picture %d %s %d' % (p['type'], p['mime'], "
            "p['bytes']))\n");
        EXPECT_NE(parsed.find("ALBUM=Changed\n"), std::string::npos) << ext << "\n" << parsed;
        EXPECT_NE(parsed.find("TRACKNUMBER=5\n"), std::string::npos) << ext << "\n" << parsed;
        EXPECT_EQ(parsed.find("MOOD="), std::string::npos) << ext << "\n" << parsed;
        // The cover must survive an edit that only names text tags: type 3, image/png, 3008 bytes.
        EXPECT_NE(parsed.find("picture 3 image/png 3008\n"), std::string::npos) << ext;
        const Strings tags = sxtest::mutagenTags(work.path);
        EXPECT_NE(std::find(tags.begin(), tags.end(), "ALBUM=Changed"), tags.end()) << ext;
        EXPECT_NE(std::find(tags.begin(), tags.end(), "TRACKNUMBER=5"), tags.end()) << ext;
        // ARTIST was not named in the command, so it must still have the fixture's value.
        EXPECT_NE(std::find(tags.begin(), tags.end(), "ARTIST=Maker"), tags.end()) << ext;
        EXPECT_EQ(std::find(tags.begin(), tags.end(), "MOOD=calm"), tags.end()) << ext;
    }
    Work work("mp3");
    const Bytes before = sxtest::readFile(work.path);
    int status = 0;
    sxtest::run(tool + " tags " + sxtest::quote(work.path) + " --bogus 2>&1", &status);
    // Status 2 stands for a command line that cannot be used, here an unknown option and then a
    // --set without a name; status 3 below is for a file that cannot be handled.
    EXPECT_EQ(status, 2);
    sxtest::run(tool + " tags " + sxtest::quote(work.path) + " --set =x 2>&1", &status);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(::chmod(work.path.c_str(), 0444), 0);
    const std::string refused =
        sxtest::run(tool + " tags " + sxtest::quote(work.path) + " --set title=x 2>&1", &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(refused.find("cannot write the tags of " + work.path +
                           ": Permission denied; the file is unchanged"),
              std::string::npos)
        << refused;
    // One comparison covers the two unusable command lines and the refused write, since all three
    // ran on this file.
    EXPECT_TRUE(sxtest::readFile(work.path) == before);
    const std::string other = work.dir.file("song.wv");
    sxtest::writeFile(other, std::string("wvpk"));
    const std::string unsupported =
        sxtest::run(tool + " tags " + sxtest::quote(other) + " 2>&1", &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(unsupported.find("song.wv: not a supported type"), std::string::npos) << unsupported;
}

}  // namespace
