// Copying the pages after the headers: renumbering, checksums, damage.
#include "formats/ogg/ogg_page_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ogg_fixture.h"
#include "test_support.h"

namespace {

using oggfixture::Bytes;

// The return value of copyOggPages together with every byte it wrote, so a test can check the
// bytes even where the input was damaged.
struct Copied {
    bool ok;
    Bytes out;
};

// Puts input into a temporary file, runs copyOggPages from offset to that file's end, and reads
// the result back into memory. The directory is local to the call, which is why the bytes are
// returned and not a path. It is declared before both file wrappers, so it is destroyed after
// them.
Copied copy(const Bytes& input, uint64_t offset, uint32_t serial, int64_t shift) {
    sxtest::TempDir dir;
    sxtest::writeFile(dir.file("in"), input);
    FileWrapper from(DualString(dir.file("in").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    FileWrapper to(DualString(dir.file("out").c_str()), GENERIC_WRITE, 0, CREATE_ALWAYS);
    const bool ok = copyOggPages(from, offset, to, serial, shift);
    // Closed before the file is read back, so the read does not depend on a handle that is still
    // open for writing.
    to.close();
    return {ok, sxtest::readFile(dir.file("out"))};
}

class OggPageCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = sxtest::readFile(oggfixture::toneOgg());
        pages_ = oggfixture::pages(file_);
        // The tests index up to pages_[4]. A fatal failure here keeps the test body from running,
        // so those accesses stay in range.
        ASSERT_GT(pages_.size(), 4u);
        serial_ = pages_[0].serial;
        // The copying starts at the third page, which relies on the fixture's headers filling
        // exactly the first two.
        audio_ = pages_[2].offset;
    }
    Bytes file_;
    std::vector<oggfixture::Page> pages_;
    uint32_t serial_ = 0;
    uint64_t audio_ = 0;
};

TEST_F(OggPageCopy, WithoutAShiftCopiesByteForByte) {
    const Copied c = copy(file_, audio_, serial_, 0);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.out, Bytes(file_.begin() + static_cast<std::ptrdiff_t>(audio_), file_.end()));
}

TEST_F(OggPageCopy, RenumbersWithValidChecksums) {
    // One shift up, one down and one that changes more than the low byte: a page numbered 2
    // becomes 1002, stored as EA 03 00 00.
    for (const int64_t shift : {int64_t{3}, int64_t{-2}, int64_t{1000}}) {
        const Copied c = copy(file_, audio_, serial_, shift);
        ASSERT_TRUE(c.ok) << shift;
        const auto out = oggfixture::pages(c.out);  // libogg checks every checksum
        // The two header pages lie before audio_ and are not copied, so output page i is input
        // page i + 2.
        ASSERT_EQ(out.size(), pages_.size() - 2);
        for (size_t i = 0; i < out.size(); ++i) {
            const auto& old = pages_[i + 2];
            // The sum is formed in 64 bits with its sign and then cut to the 32 bits of the field.
            EXPECT_EQ(out[i].sequence, static_cast<uint32_t>(old.sequence + shift));
            EXPECT_EQ(out[i].granule, old.granule);
            // The number (bytes 18 to 21) and the checksum (22 to 25) lie in the fixed 27-byte
            // header. The lacing table and the body after it must not change.
            EXPECT_EQ(Bytes(out[i].bytes.begin() + 27, out[i].bytes.end()),
                      Bytes(old.bytes.begin() + 27, old.bytes.end()));
        }
    }
}

TEST_F(OggPageCopy, OtherStreamsAndWhatFollowsTheLastPageStayAsTheyWere) {
    // A page of another stream among ours; after our last page a second
    // link (a copy of the whole file, same serial) and a trailing tag.
    Bytes foreign = pages_[3].bytes;
    // Byte 14 is the low byte of the serial number, so this page no longer belongs to serial_.
    foreign[14] ^= 0x55;
    Bytes input(file_.begin() + static_cast<std::ptrdiff_t>(audio_),
                file_.begin() + static_cast<std::ptrdiff_t>(pages_[3].offset));
    input.insert(input.end(), foreign.begin(), foreign.end());
    const size_t foreignAt = input.size() - foreign.size();
    input.insert(input.end(), file_.begin() + static_cast<std::ptrdiff_t>(pages_[3].offset),
                 file_.end());
    // Everything from this position on, the second link and the tag, must come out unchanged.
    const size_t ours = input.size();
    input.insert(input.end(), file_.begin(), file_.end());
    const std::string tag = "TAG trailing bytes";
    input.insert(input.end(), tag.begin(), tag.end());

    // The offset is 0 because input already begins with the first audio page.
    const Copied c = copy(input, 0, serial_, 4);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.out.size(), input.size());
    EXPECT_EQ(Bytes(c.out.begin() + static_cast<std::ptrdiff_t>(foreignAt),
                    c.out.begin() + static_cast<std::ptrdiff_t>(foreignAt + foreign.size())),
              foreign);
    EXPECT_EQ(Bytes(c.out.begin() + static_cast<std::ptrdiff_t>(ours), c.out.end()),
              Bytes(input.begin() + static_cast<std::ptrdiff_t>(ours), input.end()));
    // Byte 18 is the low byte of the page number; the cast keeps the comparison to that byte.
    EXPECT_EQ(c.out[18], static_cast<uint8_t>(pages_[2].sequence + 4));
    // The last page reaches to the end of file_, so its length is the file's size less its offset.
    // With a file of 10000 bytes, the page at 9000 and ours at 9500, it starts at 8500.
    const size_t last = ours - (file_.size() - pages_.back().offset);
    EXPECT_EQ(c.out[last + 18], static_cast<uint8_t>(pages_.back().sequence + 4));
}

// Damage was there before: it is copied as it is, and renumbering goes on
// around it.
TEST_F(OggPageCopy, CopiesDamageAsItIs) {
    const size_t third = pages_[3].offset;
    const size_t fourth = pages_[4].offset;
    Bytes gap = file_;
    gap.insert(gap.begin() + static_cast<std::ptrdiff_t>(third), 5, 'x');
    Bytes flipped = file_;
    // One changed bit leaves the page's length alone but makes its checksum fail.
    flipped[third + 200] ^= 1;
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"cut inside a page", Bytes(file_.begin(), file_.begin() + fourth + 100)},
        {"cut inside a header", Bytes(file_.begin(), file_.begin() + fourth + 10)},
        {"bytes between pages", gap},
        {"a wrong checksum", flipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Copied same = copy(c.input, audio_, serial_, 0);
        ASSERT_TRUE(same.ok);
        EXPECT_EQ(same.out,
                  Bytes(c.input.begin() + static_cast<std::ptrdiff_t>(audio_), c.input.end()));
        const Copied moved = copy(c.input, audio_, serial_, 2);
        ASSERT_TRUE(moved.ok);
        ASSERT_EQ(moved.out.size(), c.input.size() - audio_);
        // The whole pages before the damage are renumbered.
        EXPECT_EQ(moved.out[18], static_cast<uint8_t>(pages_[2].sequence + 2));
        // Starts at 26, just behind the number and the checksum, and stops at third, because the
        // page before it is whole in all four cases.
        EXPECT_EQ(Bytes(moved.out.begin() + 26,
                        moved.out.begin() + static_cast<std::ptrdiff_t>(third - audio_)),
                  Bytes(c.input.begin() + static_cast<std::ptrdiff_t>(audio_ + 26),
                        c.input.begin() + static_cast<std::ptrdiff_t>(third)));
        // The damaged page is the old one, byte for byte.
        if (c.input == flipped) {
            // Only this case has a damaged page that keeps its place and length. Positions in the
            // output are those of the input less audio_, where the copy began.
            EXPECT_EQ(Bytes(moved.out.begin() + static_cast<std::ptrdiff_t>(third - audio_),
                            moved.out.begin() + static_cast<std::ptrdiff_t>(fourth - audio_)),
                      Bytes(flipped.begin() + static_cast<std::ptrdiff_t>(third),
                            flipped.begin() + static_cast<std::ptrdiff_t>(fourth)));
        }
    }
}

}  // namespace
