// Compressing and decoding on several threads gives the bytes and the PCM of
// one thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ape_test_signals.h"
#include "formats/ape/ape_compress.h"
#include "formats/ape/ape_decompress.h"
#include "test_support.h"

namespace {

using apetest::PcmFormat;
using apetest::Signal;
using sxtest::TempDir;

struct Case {
    int level;
    PcmFormat format;
    uint32_t frames;      // whole frames
    uint32_t tailBlocks;  // and a last frame of this many blocks (0: none)
};

// Builds the gtest name from level, bits, channels, frames and tail, for example
// L1000_16bit_2ch_1frames_0. The framework takes only letters, digits and underscores here and
// refuses duplicates. The sample rate is left out, so two formats in the list must differ in bits
// or channels to keep the names apart.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return "L" + std::to_string(c.level) + "_" + std::to_string(c.format.bits) + "bit_" +
           std::to_string(c.format.channels) + "ch_" + std::to_string(c.frames) + "frames_" +
           std::to_string(c.tailBlocks);
}

// Found by gtest through argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.level << ", " << c.format.bits << "-bit, " << c.format.channels << " ch, " << c.frames
         << " frames + " << c.tailBlocks << " blocks";
}

constexpr PcmFormat kMono8{8000, 8, 1};
constexpr PcmFormat kMono16{22050, 16, 1};
constexpr PcmFormat kStereo16{44100, 16, 2};
constexpr PcmFormat kStereo24{48000, 24, 2};

// Every level and sample format; more frames than threads, fewer, and
// exactly one. Insane frames are 16 times as long, so they come short.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (const int level : {1000, 2000, 3000, 4000}) {
        for (const PcmFormat& format : {kMono8, kMono16, kStereo16, kStereo24}) {
            // 11 frames keep even 8 threads supplied, while 5 leave some of the 8 idle. The 1234
            // blocks add a short last frame to both.
            all.push_back({level, format, level == 4000 ? 5u : 11u, 1234});
        }
        // One whole frame leaves nothing to share out; the next case ends in a frame of a single
        // block.
        all.push_back({level, kStereo16, 1, 0});
        all.push_back({level, kStereo24, 2, 1});
    }
    all.push_back({5000, kMono8, 1, 0});
    all.push_back({5000, kStereo16, 1, 4321});
    // No whole frame at all: the 70000 blocks are the only frame, and it is a short one.
    all.push_back({5000, kStereo24, 0, 70000});
    return all;
}

class ApeThreads : public testing::TestWithParam<Case> {};

TEST_P(ApeThreads, SameFileAndSamePcmOnEveryThreadCount) {
    const Case& c = GetParam();
    TempDir dir;
    const uint32_t blocks = c.frames * apeBlocksPerFrame(c.level) + c.tailBlocks;
    // The signal changes every third of a frame, so a whole frame crosses several kinds of
    // content, silence and identical channels among them.
    const std::vector<uint8_t> pcm =
        apetest::makePcm(Signal::Sections, c.format, blocks, apeBlocksPerFrame(c.level) / 3);
    const std::string single = dir.file("one.ape");
    // The file written on one thread is the reference. It is decoded on one thread first, so a
    // fault of the codec itself stops the test here and is not taken for a threading fault.
    ASSERT_EQ(apetest::compress(single, c.format, c.level, pcm, -1, 1), APE_SUCCESS);
    const std::vector<uint8_t> expected = sxtest::readFile(single);
    int result = -1;
    ASSERT_EQ(apetest::ourDecode(single, 4096, &result, 1), pcm);
    ASSERT_EQ(result, APE_SUCCESS);

    // Against the frame counts of the cases these give fewer threads than frames, more threads
    // than frames, and several threads for one frame.
    for (const uint32_t threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::string many = dir.file(std::to_string(threads) + ".ape");
        ASSERT_EQ(apetest::compress(many, c.format, c.level, pcm, -1, threads), APE_SUCCESS);
        EXPECT_EQ(sxtest::readFile(many), expected) << many << " differs from " << single;
        // Decodes the reference file, so this check does not depend on the threaded compressor.
        // The request size differs from the 4096 blocks above, and the PCM must not depend on it.
        EXPECT_EQ(apetest::ourDecode(single, 1000, &result, threads), pcm);
        EXPECT_EQ(result, APE_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(All, ApeThreads, testing::ValuesIn(cases()), caseName);

// Seven frames of 16-bit stereo at level 1000, with the byte at `offset`
// past the start of frame `frame` changed.
std::string damagedFile(const TempDir& dir, const std::vector<uint8_t>& pcm, uint32_t frame) {
    const std::string path = dir.file("damaged.ape");
    EXPECT_EQ(apetest::compress(path, kStereo16, 1000, pcm), APE_SUCCESS);
    std::vector<uint8_t> bytes = sxtest::readFile(path);
    // The seek table follows the 76 bytes of descriptor and header.
    const size_t at = bytes[76 + 4 * frame] | (bytes[77 + 4 * frame] << 8) |
                      (bytes[78 + 4 * frame] << 16) | (size_t{bytes[79 + 4 * frame]} << 24);
    // The entry read above is four bytes, low byte first; for frame 3 these are bytes 88 to 91.
    // XOR with a non-zero value is sure to change the byte, and at() throws if the position lies
    // past the end of the file.
    bytes.at(at + 1000) ^= 0x5A;
    sxtest::writeFile(path, bytes);
    return path;
}

TEST(ApeThreadsDecode, DamagedFrameEndsThePcmWhereOneThreadEndsIt) {
    TempDir dir;
    const std::vector<uint8_t> pcm =
        apetest::makePcm(Signal::MultiTone, kStereo16, 7 * apeBlocksPerFrame(1000));
    const std::string path = damagedFile(dir, pcm, 3);
    int single = APE_SUCCESS;
    const std::vector<uint8_t> expected = apetest::ourDecode(path, 1024, &single, 1);
    ASSERT_EQ(single, APE_ERROR_INVALID_INPUT_FILE);
    const size_t frameBytes = size_t{apeBlocksPerFrame(1000)} * kStereo16.blockAlign();
    // Frames 0 to 2 come out whole and nothing of frame 3 does, so the PCM ends exactly on a frame
    // boundary.
    ASSERT_EQ(expected.size(), 3 * frameBytes);
    // Frames 4 to 6 are intact, so a decoder working ahead must still hold them back once frame 3
    // fails. 16 threads are more than the 7 frames.
    for (const uint32_t threads : {2u, 4u, 16u}) {
        int result = APE_SUCCESS;
        EXPECT_EQ(apetest::ourDecode(path, 1024, &result, threads), expected) << threads;
        EXPECT_EQ(result, single) << threads;
    }
}

TEST(ApeThreadsDecode, FileCutShortDecodesAsOnOneThread) {
    TempDir dir;
    const std::vector<uint8_t> pcm =
        apetest::makePcm(Signal::MultiTone, kStereo16, 5 * apeBlocksPerFrame(1000));
    const std::string path = dir.file("cut.ape");
    ASSERT_EQ(apetest::compress(path, kStereo16, 1000, pcm), APE_SUCCESS);
    std::vector<uint8_t> bytes = sxtest::readFile(path);
    // A seventh is less than one frame's share of five similar frames, so the cut should fall near
    // the end and leave the early frames whole.
    bytes.resize(bytes.size() - bytes.size() / 7);
    sxtest::writeFile(path, bytes);
    int single = APE_SUCCESS;
    const std::vector<uint8_t> expected = apetest::ourDecode(path, 1024, &single, 1);
    // Guards the comparison below: two decoders that both gave almost nothing would agree as well.
    ASSERT_GT(expected.size(), 3 * size_t{apeBlocksPerFrame(1000)} * kStereo16.blockAlign());
    int result = APE_SUCCESS;
    EXPECT_EQ(apetest::ourDecode(path, 1024, &result, 4), expected);
    // The code itself is not fixed here; several threads only have to report what one thread
    // reports.
    EXPECT_EQ(result, single);
}

}  // namespace
