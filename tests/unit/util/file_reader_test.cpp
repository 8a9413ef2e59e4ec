#include "util/file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using sxtest::TempDir;

// Bytes that differ from their neighbours, so that a block given out twice
// or skipped shows.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // i * 7 alone would repeat after 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 and
        // byte 256 is 1.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

struct Case {
    uint32_t bufferSize;
    uint32_t block;
};

TEST(FileReader, GivesTheFileFromAnOffsetInBlocksOfAnySize) {
    TempDir dir;
    const std::string bytes = pattern(10000);
    sxtest::writeFile(dir.file("in.bin"), bytes);
    // Blocks smaller than the buffer, not dividing it, equal to it, larger.
    for (const Case c : {Case{1024, 128}, Case{1000, 384}, Case{512, 512}, Case{256, 700},
                         Case{FileReader::kDefaultSize, 128}}) {
        SCOPED_TRACE("buffer " + std::to_string(c.bufferSize) + ", block " +
                     std::to_string(c.block));
        FileWrapper file(DualString(dir.file("in.bin").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
        FileReader reader(file, 100, c.bufferSize);
        std::string got;
        std::vector<char> block(c.block);
        for (;;) {
            const uint32_t n = reader.read(block.data(), c.block);
            got.append(block.data(), n);
            if (n < c.block) {
                break;
            }
        }
        EXPECT_EQ(got, bytes.substr(100));
        EXPECT_EQ(reader.read(block.data(), c.block), 0u);  // and stays at the end
        EXPECT_EQ(reader.error(), S_OK);
    }
}

// Seeks as a decoder library's callbacks ask for them, within the bytes held
// and outside them; the file's own position is not used.
TEST(FileReader, ReadsWhereItWasMoved) {
    TempDir dir;
    const std::string bytes = pattern(5000);
    sxtest::writeFile(dir.file("in.bin"), bytes);
    FileWrapper file(DualString(dir.file("in.bin").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    ASSERT_EQ(file.seek(3000, FILE_BEGIN), 3000u);
    FileReader reader(file, 0, 1024);
    struct Seek {
        int64_t offset;
        int whence;
        int64_t position;  // -1: refused
        uint32_t count;
    };
    const Seek seeks[] = {
        {0, SEEK_SET, 0, 100},        // reads the start, not the file's position
        {50, SEEK_CUR, 150, 200},     // within the bytes held
        {-300, SEEK_CUR, 50, 10},     // back, still held
        {4000, SEEK_SET, 4000, 600},  // past them, to the end
        {-10, SEEK_END, 4990, 20},    {-20, SEEK_CUR, 4980, 30},
        {-1, SEEK_SET, -1, 0},        {0, 7, -1, 0},
        {2048, SEEK_SET, 2048, 2048},  // a block as large as the buffer
    };
    for (const Seek& c : seeks) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.whence));
        const uint64_t before = reader.tell();
        ASSERT_EQ(reader.seek(c.offset, c.whence), c.position);
        if (c.position < 0) {
            EXPECT_EQ(reader.tell(), before);
            continue;
        }
        std::string got(c.count, '\0');
        const uint32_t n = reader.read(got.data(), c.count);
        got.resize(n);
        EXPECT_EQ(got, bytes.substr(static_cast<size_t>(c.position), c.count));
        EXPECT_EQ(reader.tell(), static_cast<uint64_t>(c.position) + n);
    }
    std::string at(10, '\0');
    EXPECT_EQ(reader.readAt(1234, at.data(), 10), 10u);
    EXPECT_EQ(at, bytes.substr(1234, 10));
    EXPECT_EQ(reader.error(), S_OK);
    EXPECT_EQ(file.tell(), 3000u);
}

TEST(FileReader, TellsTheErrorOfAFailedRead) {
    TempDir dir;
    FileWrapper missing(DualString(dir.file("none").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    FileReader reader(missing, 0, 64);
    char block[16];
    EXPECT_EQ(reader.read(block, sizeof block), 0u);
    EXPECT_TRUE(failed(reader.error()));
}

}  // namespace
