/*
 * Reads a file through FileReader with various pairs of buffer and block size and compares the
 * joined blocks with the source. The reader starts at the wrapper's current position, and a count
 * below the requested one marks the end or an error, which error() tells apart.
 */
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

TEST(FileReader, GivesTheFileFromItsPositionInBlocksOfAnySize) {
    TempDir dir;
    const std::string bytes = pattern(10000);
    sxtest::writeFile(dir.file("in.bin"), bytes);
    // Blocks smaller than the buffer, not dividing it, equal to it, larger.
    for (const Case c : {Case{1024, 128}, Case{1000, 384}, Case{512, 512}, Case{256, 700},
                         Case{FileReader::kDefaultSize, 128}}) {
        SCOPED_TRACE("buffer " + std::to_string(c.bufferSize) + ", block " +
                     std::to_string(c.block));
        FileWrapper file(DualString(dir.file("in.bin").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
        // The seek comes before the reader is made, so the expected text starts at byte 100.
        ASSERT_EQ(file.seek(100, FILE_BEGIN), 100u);
        FileReader reader(file, c.bufferSize);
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

TEST(FileReader, TellsTheErrorOfAFailedRead) {
    TempDir dir;
    // Opening a missing file raises nothing here; the failure shows in error() after the first
    // read.
    FileWrapper missing(DualString(dir.file("none").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    FileReader reader(missing, 64);
    char block[16];
    EXPECT_EQ(reader.read(block, sizeof block), 0u);
    EXPECT_TRUE(failed(reader.error()));
}

}  // namespace
