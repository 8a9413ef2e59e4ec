/*
 * Decodes APE files and checks the properties they report, how the audio ends and what happens on
 * broken input. The valid files are compressed on the spot from a generated signal, so the
 * expected samples are known exactly. The damage test runs over a table: each row changes a copy
 * of one valid file, apetest::ourDecode reads the result, and the decoded bytes are compared with
 * the source PCM. The byte offsets used there rest on a 52-byte descriptor, a 24-byte header and
 * the seek table after them, so they must follow any change in that layout.
 */
#include "formats/ape/ape_decompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ape_test_signals.h"
#include "formats/ape/ape_decompress.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using apetest::PcmFormat;
using apetest::Signal;
using sxtest::TempDir;

constexpr PcmFormat kStereo16{44100, 16, 2};

TEST(ApeDecompressor, InfoAndPositionOfATenSecondFile) {
    TempDir dir;
    const std::string ape = dir.file("ten.ape");
    ASSERT_EQ(apetest::compress(ape, kStereo16, 1000,
                                apetest::makePcm(Signal::MultiTone, kStereo16, 441000)),
              APE_SUCCESS);
    int error = -1;
    std::unique_ptr<IAPEDecompress> d(CreateIAPEDecompress(ape.c_str(), &error));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(error, APE_SUCCESS);
    EXPECT_EQ(d->GetInfo(APE_INFO_FILE_VERSION), 3990);
    EXPECT_EQ(d->GetInfo(APE_INFO_COMPRESSION_LEVEL), 1000);
    EXPECT_EQ(d->GetInfo(APE_INFO_SAMPLE_RATE), 44100);
    EXPECT_EQ(d->GetInfo(APE_INFO_CHANNELS), 2);
    EXPECT_EQ(d->GetInfo(APE_INFO_BITS_PER_SAMPLE), 16);
    EXPECT_EQ(d->GetInfo(APE_INFO_BLOCK_ALIGN), 4);
    EXPECT_EQ(d->GetInfo(APE_INFO_TOTAL_BLOCKS), 441000);
    // 441000 blocks in frames of 73728 make five full frames and a last one of 72360.
    EXPECT_EQ(d->GetInfo(APE_INFO_TOTAL_FRAMES), 6);
    EXPECT_EQ(d->GetInfo(APE_INFO_LENGTH_MS), 10000);
    const auto bytes = static_cast<int64_t>(sxtest::fileSize(ape));
    EXPECT_EQ(d->GetInfo(APE_INFO_APE_TOTAL_BYTES), bytes);
    // Bits divided by milliseconds give kilobits per second, with the fraction dropped.
    EXPECT_EQ(d->GetInfo(APE_INFO_AVERAGE_BITRATE), bytes * 8 / 10000);
    // 44100 blocks * 4 bytes * 8 bits is 1411200 bits a second, cut to whole kilobits.
    EXPECT_EQ(d->GetInfo(APE_INFO_DECOMPRESSED_BITRATE), 1411);
    EXPECT_EQ(d->GetInfo(APE_DECOMPRESS_CURRENT_MS), 0);
    // A field number the decompressor does not know is answered with -1.
    EXPECT_EQ(d->GetInfo(12345), -1);

    // 430 calls of 1024 blocks, one of 680, then nothing.
    std::vector<uint8_t> buffer(1024 * 4);
    int full = 0;
    int64_t got = 0;
    // The loop leaves at the first short call, and got keeps that call's count for the check
    // below.
    while (d->GetData(buffer.data(), 1024, &got) == APE_SUCCESS && got == 1024) {
        ++full;
    }
    EXPECT_EQ(full, 430);
    EXPECT_EQ(got, 680);
    EXPECT_EQ(d->GetInfo(APE_DECOMPRESS_CURRENT_MS), 10000);
    EXPECT_EQ(d->GetInfo(APE_DECOMPRESS_CURRENT_BLOCK), 441000);
    // Reading on at the end still succeeds; a count of zero is the sign that the audio is over.
    EXPECT_EQ(d->GetData(buffer.data(), 1024, &got), APE_SUCCESS);
    EXPECT_EQ(got, 0);
}

TEST(ApeDecompressor, RefusesWhatIsNotApe) {
    TempDir dir;
    sxtest::makeTone(dir.file("a.wav"), 44100, 2, 16, 0.1);
    sxtest::writeFile(dir.file("empty.ape"), std::vector<uint8_t>());
    for (const char* name : {"a.wav", "empty.ape", "missing.ape"}) {
        SCOPED_TRACE(name);
        int error = 0;
        EXPECT_EQ(CreateIAPEDecompress(dir.file(name).c_str(), &error), nullptr);
        EXPECT_EQ(error, APE_ERROR_INVALID_INPUT_FILE);
    }
    // The error pointer may be null, and a null path is refused like a bad file.
    EXPECT_EQ(CreateIAPEDecompress(nullptr, nullptr), nullptr);
}

// A read that fails is no end of the file: the memory file's first page is
// not mapped, so reading it fails with an I/O error.
TEST(ApeDecompressor, AFailingReadIsAReadError) {
    int error = 0;
    // The path comes from Linux's procfs, so this test depends on that platform.
    EXPECT_EQ(CreateIAPEDecompress("/proc/self/mem", &error), nullptr);
    // An empty or missing file gives APE_ERROR_INVALID_INPUT_FILE instead, which lets a caller
    // tell the two cases apart.
    EXPECT_EQ(error, APE_ERROR_IO_READ);
}

enum class Outcome {
    Refused,      // CreateIAPEDecompress fails
    Prefix,       // it opens; GetData gives a part of the audio, then an error
    RefusedOrEnd  // either, as long as only true audio comes out
};

// One row of the damage table. The lambdas in it capture nothing, which is what lets them convert
// to a plain function pointer.
struct Damage {
    const char* name;
    Outcome outcome;
    // Changes the valid file.
    void (*apply)(std::vector<uint8_t>& file);
};

// The min keeps resize from growing a file that is already shorter, which would pad it with zeros.
void truncate(std::vector<uint8_t>& file, size_t size) {
    file.resize(std::min(file.size(), size));
}

// The seek table starts at byte 76 with one little-endian 32-bit offset per frame, so frame 2 is
// read from byte 84. The table must still be intact when this is called.
uint32_t frameOffset(const std::vector<uint8_t>& file, int frame) {
    return getLe32(file.data() + 76 + 4 * frame);
}

// The valid file has 3 * 73728 + 500 blocks: four frames, and so a seek table of 16 bytes. Bytes
// 52 + 12 hold the frame count. With 2 written there, the full second frame is read as a last
// frame of 500 blocks.
const Damage kDamages[] = {
    {"cut in the descriptor", Outcome::Refused, [](auto& f) { truncate(f, 30); }},
    {"cut in the header", Outcome::Refused, [](auto& f) { truncate(f, 60); }},
    {"cut in the seek table", Outcome::RefusedOrEnd, [](auto& f) { truncate(f, 76 + 6); }},
    {"cut in the third frame", Outcome::Prefix,
     [](auto& f) { truncate(f, frameOffset(f, 2) + 1000); }},
    {"cut after the header", Outcome::RefusedOrEnd, [](auto& f) { truncate(f, 76 + 16); }},
    {"more frames than seek entries", Outcome::Refused,
     [](auto& f) { putLe32(f.data() + 52 + 12, 1000); }},
    {"fewer frames than written", Outcome::Prefix, [](auto& f) { putLe32(f.data() + 52 + 12, 2); }},
    {"byte flipped in the second frame", Outcome::Prefix,
     [](auto& f) { f[frameOffset(f, 1) + 5000] ^= 0x10; }},
    {"CRC word changed", Outcome::Prefix, [](auto& f) { f[frameOffset(f, 0)] ^= 0x01; }},
    {"seek entries scrambled", Outcome::RefusedOrEnd,
     [](auto& f) {
         // Overwrites the four entries with falling offsets far past the end of the file.
         for (int i = 0; i < 4; ++i) {
             putLe32(f.data() + 76 + 4 * i, 0xFFFFFF00u - 977u * i);
         }
     }},
    {"version 4100", Outcome::Refused, [](auto& f) { putLe16(f.data() + 4, 4100); }},
    {"32 bits a sample", Outcome::Refused, [](auto& f) { putLe16(f.data() + 52 + 16, 32); }},
    {"three channels", Outcome::Refused, [](auto& f) { putLe16(f.data() + 52 + 18, 3); }},
    {"level 7000", Outcome::Refused, [](auto& f) { putLe16(f.data() + 52, 7000); }},
    {"descriptor length huge", Outcome::RefusedOrEnd,
     [](auto& f) { putLe32(f.data() + 8, 0x7FFFFFF0u); }},
    {"garbage after the magic", Outcome::RefusedOrEnd,
     [](auto& f) {
         // A fixed start value gives the same garbage in every run. The bytes come from bits 16 to
         // 23, because the lowest bits of such a generator repeat after a few steps.
         uint32_t x = 12345;
         for (size_t i = 4; i < f.size(); ++i) {
             x = x * 1103515245u + 12345u;
             f[i] = static_cast<uint8_t>(x >> 16);
         }
     }},
    {"garbage", Outcome::Refused,
     [](auto& f) {
         // Here the magic is overwritten too, so the file must be refused outright.
         uint32_t x = 777;
         for (uint8_t& b : f) {
             x = x * 1103515245u + 12345u;
             b = static_cast<uint8_t>(x >> 16);
         }
     }},
};

// Damaged files fail to open, or deliver only frames that pass their CRC and
// then stop with an error; never a crash, a hang or made-up audio.
TEST(ApeDecompressor, DamagedFilesFailCleanly) {
    TempDir dir;
    const std::string good = dir.file("good.ape");
    const std::vector<uint8_t> pcm =
        apetest::makePcm(Signal::MultiTone, kStereo16, 3 * 73728 + 500);
    ASSERT_EQ(apetest::compress(good, kStereo16, 1000, pcm), APE_SUCCESS);
    const std::vector<uint8_t> original = sxtest::readFile(good);

    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        // Each row starts from the undamaged bytes, so the changes do not add up.
        std::vector<uint8_t> file = original;
        damage.apply(file);
        const std::string bad = dir.file("bad.ape");
        sxtest::writeFile(bad, file);

        int result = APE_SUCCESS;
        // 73728 is no multiple of 3000, so calls also end in the middle of frames.
        const std::vector<uint8_t> decoded = apetest::ourDecode(bad, 3000, &result);
        const bool refused = result == APE_ERROR_INVALID_INPUT_FILE && decoded.empty();
        // The size is compared first, because std::equal reads as many bytes from pcm as decoded
        // holds.
        const bool prefix =
            decoded.size() <= pcm.size() && std::equal(decoded.begin(), decoded.end(), pcm.begin());
        EXPECT_TRUE(prefix) << "delivered audio that is not the file's";
        switch (damage.outcome) {
            case Outcome::Refused:
                EXPECT_TRUE(refused) << "result " << result << ", " << decoded.size() << " bytes";
                break;
            case Outcome::Prefix:
                EXPECT_NE(result, APE_SUCCESS);
                EXPECT_LT(decoded.size(), pcm.size());
                // A full frame is 73728 * 4 = 294912 bytes. No output at all passes too, as when
                // the first frame is the damaged one.
                EXPECT_EQ(decoded.size() % (73728 * 4), 0u) << "a partial frame came out";
                break;
            case Outcome::RefusedOrEnd:
                // The result code is left open here; output shorter than the source is enough,
                // together with the prefix check above.
                EXPECT_TRUE(refused || decoded.size() < pcm.size());
                break;
        }
    }
}

}  // namespace
