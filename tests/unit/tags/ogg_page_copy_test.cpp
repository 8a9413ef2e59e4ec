// Copying the pages after the headers: renumbering, checksums, damage.
#include "tags/ogg_page_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ogg_fixture.h"
#include "test_support.h"

namespace {

using oggfixture::Bytes;

// What copyOggPages returned, and the bytes found in its output file afterwards, which are read
// even when it refused the input.
struct Copied {
    bool ok;
    Bytes out;
};

// Runs copyOggPages from one file to another in a folder of its own, starting at offset in the
// input. The output is closed before it is read back by name.
Copied copy(const Bytes& input, uint64_t offset, uint32_t serial, int64_t shift) {
    sxtest::TempDir dir;
    sxtest::writeFile(dir.file("in"), input);
    FileWrapper from(DualString(dir.file("in").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    FileWrapper to(DualString(dir.file("out").c_str()), GENERIC_WRITE, 0, CREATE_ALWAYS);
    const bool ok = copyOggPages(from, offset, to, serial, shift);
    to.close();
    return {ok, sxtest::readFile(dir.file("out"))};
}

// Splits a real Ogg file into pages and takes the first two as the headers, so audio_ is where
// page 2 starts. The tests use page 3 and expect more after it, hence the demand for at least five
// pages; a failed assertion here keeps the test body from running.
class OggPageCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = sxtest::readFile(oggfixture::toneOgg());
        pages_ = oggfixture::pages(file_);
        ASSERT_GT(pages_.size(), 4u);
        serial_ = pages_[0].serial;
        audio_ = pages_[2].offset;
    }
    Bytes file_;
    std::vector<oggfixture::Page> pages_;
    uint32_t serial_ = 0;
    uint64_t audio_ = 0;
};

// A shift of 0 leaves every page number as it is, so the output must equal the input from audio_
// to its end.
TEST_F(OggPageCopy, WithoutAShiftCopiesByteForByte) {
    const Copied c = copy(file_, audio_, serial_, 0);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.out, Bytes(file_.begin() + static_cast<std::ptrdiff_t>(audio_), file_.end()));
}

// The shifts cover both directions, and 1000 does not fit in one byte, so it must carry into the
// higher bytes of the page number.
TEST_F(OggPageCopy, RenumbersWithValidChecksums) {
    for (const int64_t shift : {int64_t{3}, int64_t{-2}, int64_t{1000}}) {
        const Copied c = copy(file_, audio_, serial_, shift);
        ASSERT_TRUE(c.ok) << shift;
        const auto out = oggfixture::pages(c.out);  // libogg checks every checksum
        // The two header pages lie before the offset and are not copied, so page i of the output
        // is page i + 2 of the file.
        ASSERT_EQ(out.size(), pages_.size() - 2);
        for (size_t i = 0; i < out.size(); ++i) {
            const auto& old = pages_[i + 2];
            // Page numbers are 32 bits wide, so the sum is cut to that width before it is
            // compared.
            EXPECT_EQ(out[i].sequence, static_cast<uint32_t>(old.sequence + shift));
            EXPECT_EQ(out[i].granule, old.granule);
            // The page number and the checksum lie in the fixed 27-byte header. The segment table
            // and the data start at byte 27 and must not change.
            EXPECT_EQ(Bytes(out[i].bytes.begin() + 27, out[i].bytes.end()),
                      Bytes(old.bytes.begin() + 27, old.bytes.end()));
        }
    }
}

TEST_F(OggPageCopy, OtherStreamsAndWhatFollowsTheLastPageStayAsTheyWere) {
    // A page of another stream among ours; after our last page a second
    // link (a copy of the whole file, same serial) and a trailing tag.
    Bytes foreign = pages_[3].bytes;
    // Byte 14 is the first of the four serial number bytes, so the page now belongs to another
    // stream. Its checksum is not updated and no longer fits, yet the copy must succeed and leave
    // the page alone.
    foreign[14] ^= 0x55;
    // The input is built as page 2, the foreign page, page 3 to the end of the file, then the
    // whole file again and the tag.
    Bytes input(file_.begin() + static_cast<std::ptrdiff_t>(audio_),
                file_.begin() + static_cast<std::ptrdiff_t>(pages_[3].offset));
    input.insert(input.end(), foreign.begin(), foreign.end());
    const size_t foreignAt = input.size() - foreign.size();
    input.insert(input.end(), file_.begin() + static_cast<std::ptrdiff_t>(pages_[3].offset),
                 file_.end());
    // Where our stream ends. From here on nothing may be renumbered, although the second link
    // carries the same serial.
    const size_t ours = input.size();
    input.insert(input.end(), file_.begin(), file_.end());
    const std::string tag = "TAG trailing bytes";
    input.insert(input.end(), tag.begin(), tag.end());

    // The offset is 0 because this input starts directly with an audio page.
    const Copied c = copy(input, 0, serial_, 4);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.out.size(), input.size());
    EXPECT_EQ(Bytes(c.out.begin() + static_cast<std::ptrdiff_t>(foreignAt),
                    c.out.begin() + static_cast<std::ptrdiff_t>(foreignAt + foreign.size())),
              foreign);
    EXPECT_EQ(Bytes(c.out.begin() + static_cast<std::ptrdiff_t>(ours), c.out.end()),
              Bytes(input.begin() + static_cast<std::ptrdiff_t>(ours), input.end()));
    // Byte 18 is the lowest byte of the little-endian page number, and the output starts with our
    // page 2.
    EXPECT_EQ(c.out[18], static_cast<uint8_t>(pages_[2].sequence + 4));
    // The subtracted part is the length of the last page up to the end of the file, which leaves
    // the start of our last page. The same offset holds in the output, since renumbering changes
    // no lengths.
    const size_t last = ours - (file_.size() - pages_.back().offset);
    EXPECT_EQ(c.out[last + 18], static_cast<uint8_t>(pages_.back().sequence + 4));
}

TEST_F(OggPageCopy, RefusesDamage) {
    // The page at index 3 is the second one copied, so an intact page comes before each damage.
    const size_t third = pages_[3].offset;
    struct Case {
        const char* name;
        Bytes input;
        int64_t shift;
    };
    std::vector<Case> cases;
    cases.push_back({"cut inside a page", Bytes(file_.begin(), file_.begin() + third + 100), 0});
    // Ten bytes are less than the fixed 27-byte header, so not even the page's length can be
    // known.
    cases.push_back({"cut inside a header", Bytes(file_.begin(), file_.begin() + third + 10), 0});
    Bytes gap = file_;
    // The five bytes push the next page away from where the previous one ends.
    gap.insert(gap.begin() + static_cast<std::ptrdiff_t>(third), 5, 'x');
    cases.push_back({"bytes between pages", gap, 0});
    Bytes flipped = file_;
    // One changed bit makes the stored checksum wrong. Renumbering has to write a new checksum,
    // which would make the damaged page look valid if the old one were not checked first.
    flipped[third + 200] ^= 1;
    cases.push_back({"a wrong checksum when renumbering", flipped, 1});
    for (const Case& c : cases) {
        EXPECT_FALSE(copy(c.input, audio_, serial_, c.shift).ok) << c.name;
    }
    // Without renumbering the checksums are not looked at.
    EXPECT_TRUE(copy(flipped, audio_, serial_, 0).ok);
}

}  // namespace
