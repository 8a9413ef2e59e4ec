/*
 * Checks how pictures are stored in, read from and removed from a WMA file through
 * WmPictures::readWrite(), whose record selects the action by number: 0 reads, 2 exports to a
 * file, 3 adds or replaces, 4 deletes one and 5 deletes them all. The fixture gives each test a
 * new media file, and its helpers fill a record, call readWrite() and hand back the outcome.
 * Results are checked from two sides: as pictures read back through the same interface, and as the
 * raw attributes, a counter plus a description and numbered chunks for a picture. Memory filled in
 * by a read belongs to the record until WmPictures::release().
 */
#include "formats/wma/wm_pictures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "wm_test_files.h"

namespace {

using sxtest::TempDir;

// Makes repeatable bytes from a linear congruential generator, so a picture read back can be
// compared with a second call using the same size and seed. Bits 16 to 23 are used because the
// lowest bits of such a generator repeat after a few steps. Swapped or lost chunks therefore show
// up as a difference, which a constant fill would hide.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// dir is declared first and so destroyed last; the files that the other members name exist for the
// whole test.
class WmPicturesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = wmtest::makeFile(dir.file("t.wma"));
        // Kept as a member because the records store a bare pointer to its characters.
        wide = sxtest::u16(path);
    }

    // Adds a picture of size bytes from a file; returns the index used.
    uint32_t add(size_t size, uint8_t seed, const std::u16string& description,
                 uint32_t index = WmPictures::kAppend, const std::u16string* media = nullptr) {
        // The file is named after the seed, so two pictures in one test need different seeds to
        // have separate source files.
        const std::string file = dir.file("p" + std::to_string(seed) + ".bin");
        sxtest::writeFile(file, pattern(size, seed));
        const std::u16string fileWide = sxtest::u16(file);
        WmPictureRecord r{};
        r.operation = 3;
        r.pictureIndex = index;
        r.path = media != nullptr ? media->c_str() : wide.c_str();
        r.picturePath = fileWide.c_str();
        // The cast is needed because the same field also carries text out of a read. Here it
        // points to the plain description, without the leading units that a read returns.
        r.description = const_cast<char16_t*>(description.c_str());
        // An EXPECT, since an ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(WmPictures::readWrite(&r), 0);
        // readWrite() replaces the requested index with the one it used: kAppend on a file without
        // pictures comes back as 0.
        return r.pictureIndex;
    }

    // Picture index through operation 0: its bytes and description text.
    bool read(uint32_t index, std::vector<uint8_t>* bytes, std::u16string* description,
              const std::u16string* file = nullptr) {
        WmPictureRecord r{};
        r.operation = 0;
        r.pictureIndex = index;
        r.path = file != nullptr ? file->c_str() : wide.c_str();
        const int32_t status = WmPictures::readWrite(&r);
        if (status == 0) {
            // The bytes and the text are copied out here because release() below ends the life of
            // the memory they are in.
            const auto* data = static_cast<const uint8_t*>(r.data);
            // The description field starts with 8 units, or 16 bytes, that precede the text: the
            // same 16 bytes that begin the stored description attribute. The text follows and ends
            // at its zero unit.
            bytes->assign(data, data + r.dataLength);
            *description = static_cast<const char16_t*>(r.description) + 8;
        }
        // Called after a failed read too, so release() has to accept a record that was never
        // filled. It must also null both pointers, which keeps a stale one from being used.
        WmPictures::release(&r);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.description, nullptr);
        return status == 0;
    }

    // Returns the plain status and releases nothing. With operation 0 it is therefore for reads
    // that are expected to fail; a read that succeeds belongs in read(), which frees the memory.
    int32_t run(int32_t operation, uint32_t index, const char16_t* picturePath = nullptr) {
        WmPictureRecord r{};
        r.operation = operation;
        r.pictureIndex = index;
        r.path = wide.c_str();
        r.picturePath = picturePath;
        return WmPictures::readWrite(&r);
    }

    uint32_t counter() {
        return static_cast<uint32_t>(
            wmtest::number(wmtest::attribute(path, WmPictures::counterName())));
    }

    TempDir dir;
    std::string path;
    std::u16string wide;
};

TEST_F(WmPicturesTest, StoresA100000BytePictureInTwoChunks) {
    EXPECT_EQ(add(100000, 1, u"front"), 0u);
    EXPECT_EQ(counter(), 1u);
    const wmtest::Seen counterSeen = wmtest::attribute(path, WmPictures::counterName());
    EXPECT_EQ(counterSeen.type, AttrType::Binary);
    EXPECT_EQ(counterSeen.value.size(), 4u);
    // 100000 bytes split into 65535, the largest 16-bit length, and the remaining 34465.
    EXPECT_EQ(wmtest::attribute(path, WmPictures::chunkName(0, 0)).value.size(), 65535u);
    EXPECT_EQ(wmtest::attribute(path, WmPictures::chunkName(0, 1)).value.size(), 34465u);
    EXPECT_FALSE(wmtest::attribute(path, WmPictures::chunkName(0, 2)).found);
    const wmtest::Seen description = wmtest::attribute(path, WmPictures::descriptionName(0));
    EXPECT_EQ(description.type, AttrType::Binary);
    // 16 leading bytes, two bytes for each of the 5 characters of "front", and a 2-byte terminator
    // make 28.
    ASSERT_EQ(description.value.size(), 18u + 2 * 5);
    // The mask keeps the first four bytes, a little-endian number of chunks: 2 here. The twelve
    // bytes after it are zero.
    EXPECT_EQ(wmtest::number(description) & 0xFFFFFFFF, 2u);
    EXPECT_EQ(std::vector<uint8_t>(description.value.begin() + 4, description.value.begin() + 16),
              std::vector<uint8_t>(12, 0));

    std::vector<uint8_t> bytes;
    std::u16string text;
    ASSERT_TRUE(read(0, &bytes, &text));
    EXPECT_EQ(bytes, pattern(100000, 1));
    EXPECT_EQ(text, u"front");
    // The tag reader has to agree with WmPictures about the number of pictures and their
    // descriptions.
    const wmtest::Read tags = wmtest::readTags(path);
    EXPECT_EQ(tags.record.pictureCount, 1u);
    EXPECT_EQ(tags.descriptions, std::vector<std::string>{"front"});
    // The picture attributes are in no list.
    for (const auto& [name, value] : tags.pairs) {
        EXPECT_EQ(name.find("qTonal"), std::string::npos) << name;
    }
}

// The last chunk is shorter than 65535 bytes even when nothing is left for it. 65535 bytes thus
// give a full chunk and an empty one, and the number of chunks in the description counts both.
TEST_F(WmPicturesTest, AMultipleOf65535EndsWithAnEmptyChunk) {
    add(65535, 2, u"");
    EXPECT_EQ(wmtest::attribute(path, WmPictures::chunkName(0, 0)).value.size(), 65535u);
    const wmtest::Seen last = wmtest::attribute(path, WmPictures::chunkName(0, 1));
    EXPECT_TRUE(last.found);
    EXPECT_TRUE(last.value.empty());
    EXPECT_EQ(wmtest::number(wmtest::attribute(path, WmPictures::descriptionName(0))) & 0xFFFFFFFF,
              2u);
    std::vector<uint8_t> bytes;
    std::u16string text;
    ASSERT_TRUE(read(0, &bytes, &text));
    EXPECT_EQ(bytes, pattern(65535, 2));
}

TEST_F(WmPicturesTest, ReplacesDeletesAndDeletesAll) {
    add(3000, 10, u"zero");
    add(70000, 11, u"one");
    // Index 0 exists, so this replaces "zero" and the counter stays at 2. The new picture is
    // smaller, 500 bytes for 3000, and the neighbour must not move.
    EXPECT_EQ(add(500, 12, u"new zero", 0), 0u);
    EXPECT_EQ(counter(), 2u);
    EXPECT_EQ(wmtest::readTags(path).descriptions, (std::vector<std::string>{"new zero", "one"}));
    EXPECT_EQ(add(800, 13, u"two", 7), 2u);  // past the end: appended

    // Removing the first of three moves the others down: "one" from 1 to 0 and "two" from 2 to 1.
    // "one" has two chunks, 65535 and 4465 bytes, while the slot it moves into held a picture of
    // one chunk, so the move has to create the second.
    ASSERT_EQ(run(4, 0), 0);
    EXPECT_EQ(counter(), 2u);
    std::vector<uint8_t> bytes;
    std::u16string text;
    ASSERT_TRUE(read(0, &bytes, &text));
    EXPECT_EQ(bytes, pattern(70000, 11));
    EXPECT_EQ(text, u"one");
    ASSERT_TRUE(read(1, &bytes, &text));
    EXPECT_EQ(bytes, pattern(800, 13));
    EXPECT_EQ(text, u"two");
    EXPECT_FALSE(read(2, &bytes, &text));  // the old last picture is gone

    add(900, 14, u"three");
    ASSERT_EQ(run(4, 9), 0);  // an index past the end deletes the last
    EXPECT_EQ(wmtest::readTags(path).descriptions, (std::vector<std::string>{"one", "two"}));

    ASSERT_EQ(run(5, 0), 0);
    EXPECT_EQ(counter(), 0u);
    const wmtest::Read tags = wmtest::readTags(path);
    EXPECT_EQ(tags.record.pictureCount, 0u);
    // The chunk attribute is still there after the deletion, with a value of one byte. The
    // counter, not the presence of chunks, tells how many pictures there are.
    EXPECT_EQ(wmtest::attribute(path, WmPictures::chunkName(0, 0)).value.size(), 1u);
    // With no pictures left there is no last one to fall back on, so deleting fails as reading
    // does.
    EXPECT_EQ(run(4, 0), E_NOT_FOUND);
    EXPECT_EQ(run(0, 0), E_NOT_FOUND);
}

// Writing to a file with mode 0444 succeeds, both for adding and for deleting all, and the mode
// afterwards is the same. The mask 07777 strips the file type from st_mode and leaves the
// permission bits.
TEST_F(WmPicturesTest, AReadOnlyMediaFileStaysReadOnly) {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    add(1000, 20, u"ro");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(counter(), 1u);
    ASSERT_EQ(run(5, 0), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(WmPicturesTest, CopiesAPictureBetweenFilesThroughMemory) {
    add(100000, 30, u"source");
    const std::string other = wmtest::makeFile(dir.file("o.wma"));
    const std::u16string otherWide = sxtest::u16(other);
    add(10, 31, u"old", WmPictures::kAppend, &otherWide);
    add(10, 32, u"kept", WmPictures::kAppend, &otherWide);
    WmPictureRecord r{};
    r.operation = 0;
    r.pictureIndex = 0;
    r.path = wide.c_str();
    ASSERT_EQ(WmPictures::readWrite(&r), 0);
    // The record filled by the read is used again as it is. Its dataLength is not 0, so the
    // picture comes from memory instead of from picturePath, and its index 0 makes it replace
    // "old" in the other file. The description goes back in with its 16 leading bytes.
    r.operation = 3;
    r.path = otherWide.c_str();
    ASSERT_EQ(WmPictures::readWrite(&r), 0);
    // Has to wait until the second call is done, since that call reads the picture and description
    // from this memory.
    WmPictures::release(&r);
    std::vector<uint8_t> bytes;
    std::u16string text;
    ASSERT_TRUE(read(0, &bytes, &text, &otherWide));
    EXPECT_EQ(bytes, pattern(100000, 30));
    EXPECT_EQ(text, u"source");
    // Still 2: the copy replaced a picture and did not add one.
    EXPECT_EQ(wmtest::number(wmtest::attribute(other, WmPictures::counterName())), 2u);
}

TEST_F(WmPicturesTest, ExportsTheOriginalBytes) {
    // 131070 is twice 65535, so the export has to join two full chunks and cope with the empty
    // third.
    add(131070, 40, u"x");
    const std::string out = dir.file("out.bin");
    const std::u16string outWide = sxtest::u16(out);
    // The target already exists, and its old text must not remain before or after the picture.
    sxtest::writeFile(out, std::string("old contents"));
    ASSERT_EQ(run(2, 0, outWide.c_str()), 0);
    EXPECT_EQ(sxtest::readFile(out), pattern(131070, 40));

    // A picture that is not there makes no file.
    const std::string none = dir.file("none.bin");
    const std::u16string noneWide = sxtest::u16(none);
    // The picture has to be looked up before the output file is created, or a failed export would
    // leave an empty file behind.
    EXPECT_LT(run(2, 5, noneWide.c_str()), 0);
    EXPECT_FALSE(sxtest::exists(none));
    // Nor does a folder that is not there.
    const std::u16string badWide = sxtest::u16(dir.file("no/such/dir/x.bin"));
    EXPECT_EQ(run(2, 0, badWide.c_str()), NS_E_FILE_OPEN_FAILED);
}

TEST_F(WmPicturesTest, FailuresAreReportedAndChangeNothing) {
    add(100, 50, u"a");
    // Taken after the one successful add, so it is the state that the failing calls below must
    // preserve byte for byte.
    const std::vector<uint8_t> before = sxtest::readFile(path);
    const std::u16string missing = sxtest::u16(dir.file("missing.jpg"));
    EXPECT_EQ(run(3, WmPictures::kAppend, missing.c_str()), NS_E_FILE_NOT_FOUND);
    // An unknown operation returns 1, which is positive: a caller that tests for negative values
    // does not see it as a failure.
    EXPECT_EQ(run(6, 0), 1);
    EXPECT_LT(run(0, 3), 0);
    EXPECT_LT(run(1, 3), 0);
    EXPECT_EQ(sxtest::readFile(path), before);
    EXPECT_EQ(WmPictures::readWrite(nullptr), E_INVALIDARG);

    WmPictureRecord r{};
    r.operation = 3;
    r.path = wide.c_str();
    r.dataLength = 10;  // from memory, but no memory
    EXPECT_EQ(WmPictures::readWrite(&r), E_INVALIDARG);
    EXPECT_EQ(sxtest::readFile(path), before);
}

TEST_F(WmPicturesTest, CutsOverlongDescriptions) {
    // Uncut, 40000 units would need 18 + 80000 bytes, more than the 65535 that a 16-bit length can
    // express. The limit applies to the text; the 18 bytes around it are stored in full.
    const std::u16string text(40000, u'd');
    add(10, 60, text);
    const wmtest::Seen description = wmtest::attribute(path, WmPictures::descriptionName(0));
    EXPECT_EQ(description.value.size(), 18u + 2 * WmPictures::kMaxDescriptionUnits);
}

}  // namespace
