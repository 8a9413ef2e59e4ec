/*
 * Compresses generated PCM to APE files and checks them with ffmpeg, with this program's own
 * decoder and by reading bytes of the file directly. The parameterized test covers the audio
 * itself, for each level with four PCM formats. The other tests cover the header and MD5, the
 * expected size, refused formats, the order of calls, empty input, stored header and tail data,
 * and a failing write. Calls to the compressor go from Start through AddData, or LockBuffer and
 * UnlockBuffer, to Finish. Each test writes into a temporary directory of its own.
 */
#include "formats/ape/ape_compressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ape_test_signals.h"
#include "formats/ape/ape_compress.h"
#include "formats/ape/ape_decompress.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using apetest::PcmFormat;
using apetest::Signal;
using sxtest::TempDir;

// The fields are rate, bits and channels, in that order.
constexpr PcmFormat kStereo16{44100, 16, 2};
constexpr PcmFormat kMono16{44100, 16, 1};
constexpr PcmFormat kStereo24{48000, 24, 2};
constexpr PcmFormat kMono8{22050, 8, 1};
constexpr int kLevels[] = {1000, 2000, 3000, 4000, 5000};

struct Signals {
    int level;
    PcmFormat format;
};

// blocks counts one sample for each channel, so a block of 16-bit stereo is 4 bytes.
struct Piece {
    Signal signal;
    uint32_t blocks;
};

// Gives names such as L2000_16bitStereo, since gtest accepts only letters, digits and underscores
// and needs each name once. The rate is not part of the name: a second format with the same depth
// and channel count would clash.
std::string caseName(const testing::TestParamInfo<Signals>& info) {
    const Signals& c = info.param;
    return "L" + std::to_string(c.level) + "_" + std::to_string(c.format.bits) + "bit" +
           (c.format.channels == 2 ? "Stereo" : "Mono");
}

// gtest finds this by its name and argument type and uses it to show the parameter when a test
// fails; otherwise it would print raw bytes.
void PrintTo(const Signals& c, std::ostream* out) {
    *out << c.level << ", " << c.format.bits << "-bit, " << c.format.channels << " ch";
}

std::vector<Signals> roundTrips() {
    std::vector<Signals> cases;
    for (const int level : kLevels) {
        for (const PcmFormat& format : {kStereo16, kMono16, kStereo24, kMono8}) {
            cases.push_back({level, format});
        }
    }
    return cases;
}

std::vector<Piece> piecesOf(const Signals& c) {
    std::vector<Piece> pieces = {{Signal::MultiTone, 6000},
                                 {Signal::Noise, 6000},
                                 {Signal::Silence, 6000},
                                 {Signal::Square, 6000},
                                 {Signal::MultiTone, 1}};
    if (c.format.channels == 2) {
        // These signals are about how the two channels relate, so they make no sense for mono.
        pieces.insert(
            pieces.end(),
            {{Signal::FirstSilent, 6000}, {Signal::SecondSilent, 6000}, {Signal::Identical, 6000}});
    }
    // Lengths around the first frame boundary of the levels with frames of
    // 73728 blocks, and several frames of which some are silent or identical.
    if (c.level <= 3000) {
        // 73728 blocks fill one frame exactly; 73729 leave a second frame of a single block.
        pieces.insert(pieces.end(), {{Signal::MultiTone, 73728}, {Signal::MultiTone, 73729}});
        if (c.format.channels == 2 && c.format.bits == 16) {
            // 5 * 73728 + 17 = 368657 blocks make five full frames and a sixth of 17 blocks.
            pieces.push_back({Signal::Sections, 5 * 73728 + 17});
        }
    }
    return pieces;
}

class ApeRoundTrip : public testing::TestWithParam<Signals> {};

// ffmpeg's decoder, with frame CRCs checked, and ours give back the input.
TEST_P(ApeRoundTrip, DecodesToTheInputBitForBit) {
    const Signals& c = GetParam();
    TempDir dir;
    const std::vector<Piece> pieces = piecesOf(c);
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<std::string> files;
    for (const Piece& piece : pieces) {
        // The name comes from the signal and the length, so no two pieces of a case may share
        // both, or the later file would overwrite the earlier one before either is decoded.
        files.push_back(dir.file(std::string(apetest::signalName(piece.signal)) + "_" +
                                 std::to_string(piece.blocks) + ".ape"));
        inputs.push_back(apetest::makePcm(piece.signal, c.format, piece.blocks));
        ASSERT_EQ(apetest::compress(files.back(), c.format, c.level, inputs.back()), APE_SUCCESS);
    }

    bool ok = false;
    std::string messages;
    // One call decodes the whole list, so ok and messages speak for all the files together. The
    // loop below relies on decoded being in the order of files.
    const auto decoded = apetest::ffmpegDecode(files, c.format, &ok, &messages);
    EXPECT_TRUE(ok) << messages;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not whole buffers
        // of samples.
        EXPECT_TRUE(decoded[i] == inputs[i])
            << "ffmpeg decodes " << decoded[i].size() << " bytes of " << inputs[i].size()
            << ", or other bytes";
        int result = -1;
        const std::vector<uint8_t> ours = apetest::ourDecode(files[i], 1000, &result);
        EXPECT_EQ(result, APE_SUCCESS);
        EXPECT_TRUE(ours == inputs[i]) << "ours decodes " << ours.size() << " bytes of "
                                       << inputs[i].size() << ", or other bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Ape, ApeRoundTrip, testing::ValuesIn(roundTrips()), caseName);

// Returns the value of a key=value line, or an empty string when the key is missing, so the
// comparison fails with a readable message. The newline in the search keeps a key from matching
// the end of a longer one; a key on the very first line is not found.
std::string field(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) {
        return "";
    }
    // The 2 skips the newline and the equals sign. For "\nchannels=2" found at 0 the value starts
    // at 0 + 8 + 2 = 10.
    const size_t start = at + key.size() + 2;
    // Without a closing newline the length becomes huge, and substr stops at the end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

// The header as another reader sees it, and the file MD5 over header data,
// frame data, terminating data, the header and the seek table.
TEST(ApeCompressor, HeaderReadsBackAndMd5CoversTheFile) {
    struct Case {
        int level;
        PcmFormat format;
        uint32_t blocks;
        const char* sampleFmt;
        uint32_t frames;
    };
    // At level 2000 a frame holds 73728 blocks, so five blocks beyond three frames need a fourth.
    // At level 4000 the frames are larger, and 300000 blocks fit in two.
    const Case cases[] = {
        {2000, kStereo16, 3 * 73728 + 5, "s16p", 4},
        {4000, kStereo24, 300000, "s32p", 2},
        {5000, kMono8, 1000, "u8p", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TempDir dir;
        const std::string ape = dir.file("h.ape");
        ASSERT_EQ(apetest::compress(ape, c.format, c.level,
                                    apetest::makePcm(Signal::MultiTone, c.format, c.blocks)),
                  APE_SUCCESS);
        const std::string probe = sxtest::mustRun(
            "ffprobe -v error -show_streams -select_streams a " + sxtest::quote(ape));
        EXPECT_EQ(field(probe, "codec_name"), "ape");
        EXPECT_EQ(field(probe, "sample_fmt"), c.sampleFmt);
        EXPECT_EQ(field(probe, "sample_rate"), std::to_string(c.format.rate));
        EXPECT_EQ(field(probe, "channels"), std::to_string(c.format.channels));
        EXPECT_EQ(field(probe, "bits_per_raw_sample"), std::to_string(c.format.bits));
        EXPECT_EQ(field(probe, "duration_ts"), std::to_string(c.blocks));
        EXPECT_EQ(field(probe, "nb_frames"), std::to_string(c.frames));

        // The seven lengths at offset 8 locate the parts of the file, which follow each other as
        // descriptor, header, seek table, header data, frames and tail. The MD5 at offset 36 takes
        // them in another order: everything after the seek table first, then the header, then the
        // seek table. The length check also catches stray bytes at the end of the file.
        const std::string check =
            "import hashlib, struct, sys\n"
            "d = open(sys.argv[1], 'rb').read()\n"
            "dl, hl, sl, hd, lo, hi, tl = struct.unpack('<7I', d[8:36])\n"
            "h = d[dl:dl + hl]; st = d[dl + hl:dl + hl + sl]; p = dl + hl + sl\n"
            "fd = (hi << 32) | lo\n"
            "body = d[p:p + hd + fd + tl]\n"
            "ok = hashlib.md5(body + h + st).digest() == d[36:52] and len(d) == p + hd + fd + tl\n"
            "print('ok' if ok else 'bad')\n";
        sxtest::writeFile(dir.file("md5.py"), check);
        EXPECT_EQ(sxtest::mustRun(sxtest::quote(sxtest::pythonPath()) + " " +
                                  sxtest::quote(dir.file("md5.py")) + " " + sxtest::quote(ape)),
                  "ok\n");
    }
}

// The space for the seek table is reserved from the expected size; a wrong
// or missing guess gives the same file.
TEST(ApeCompressor, ExpectedSizeOnlyReservesSpace) {
    TempDir dir;
    const std::vector<uint8_t> pcm = apetest::makePcm(Signal::MultiTone, kStereo16, 4 * 73728);
    const int64_t exact = static_cast<int64_t>(pcm.size());
    std::vector<uint8_t> reference;
    // The exact size runs first and becomes the reference. A third of it is 98304 blocks, which
    // suggests two frames where four are written, so the reserved seek table would be too short if
    // the guess were taken as final.
    for (const int64_t expected : {exact, int64_t{-1}, int64_t{0}, exact / 3, exact * 40}) {
        SCOPED_TRACE(expected);
        const std::string ape = dir.file("s.ape");
        ASSERT_EQ(apetest::compress(ape, kStereo16, 1000, pcm, expected), APE_SUCCESS);
        const std::vector<uint8_t> bytes = sxtest::readFile(ape);
        if (reference.empty()) {
            reference = bytes;
        }
        EXPECT_TRUE(bytes == reference);
    }
}

struct StartCase {
    const char* name;
    uint16_t tag;
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;
    int level;
    int expected;
};

TEST(ApeCompressor, StartRejectsWhatItCannotWrite) {
    // The float row is also 32 bits wide but expects the format error, so the tag has to be judged
    // before the bit depth.
    const StartCase cases[] = {
        {"32-bit", 1, 2, 32, 44100, 2000, APE_ERROR_UNSUPPORTED_BIT_DEPTH},
        {"12-bit", 1, 2, 12, 44100, 2000, APE_ERROR_UNSUPPORTED_BIT_DEPTH},
        {"float", 3, 2, 32, 44100, 2000, APE_ERROR_UNSUPPORTED_FORMAT},
        {"three channels", 1, 3, 16, 44100, 2000, APE_ERROR_UNSUPPORTED_CHANNEL_COUNT},
        {"no channels", 1, 0, 16, 44100, 2000, APE_ERROR_UNSUPPORTED_CHANNEL_COUNT},
        {"rate 0", 1, 2, 16, 0, 2000, APE_ERROR_UNSUPPORTED_FORMAT},
        {"level 0", 1, 2, 16, 44100, 0, APE_ERROR_BAD_COMPRESSION_LEVEL},
        {"level 1500", 1, 2, 16, 44100, 1500, APE_ERROR_BAD_COMPRESSION_LEVEL},
        {"level 6000", 1, 2, 16, 44100, 6000, APE_ERROR_BAD_COMPRESSION_LEVEL},
    };
    TempDir dir;
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        WAVEFORMATEX format = makePcmFormat(c.rate, c.bits, c.channels);
        format.wFormatTag = c.tag;
        std::unique_ptr<IAPECompress> compressor(CreateIAPECompress());
        EXPECT_EQ(compressor->Start(dir.file("x.ape").c_str(), &format, -1, c.level, nullptr, -1),
                  c.expected);
        // A refused format must leave no output file behind.
        EXPECT_FALSE(sxtest::exists(dir.file("x.ape")));
        // Starts at 1 so that the 0 below can only come from LockBuffer.
        int64_t room = 1;
        EXPECT_EQ(compressor->LockBuffer(&room), nullptr);
        EXPECT_EQ(room, 0);
        EXPECT_EQ(compressor->Finish(nullptr, 0, 0), APE_ERROR_BAD_STATE);
    }
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    std::unique_ptr<IAPECompress> compressor(CreateIAPECompress());
    // The directory "none" does not exist, so the format is accepted and the file cannot be
    // created. The same compressor then goes through the other failures and the final success.
    EXPECT_EQ(compressor->Start(dir.file("none/x.ape").c_str(), &format, -1, 2000, nullptr, -1),
              APE_ERROR_INVALID_OUTPUT_FILE);
    EXPECT_EQ(compressor->Start(nullptr, &format, -1, 2000, nullptr, -1), APE_ERROR_BAD_PARAMETER);
    EXPECT_EQ(compressor->Start(dir.file("y.ape").c_str(), nullptr, -1, 2000, nullptr, -1),
              APE_ERROR_BAD_PARAMETER);
    // A failed Start leaves the compressor ready for another.
    EXPECT_EQ(compressor->Start(dir.file("y.ape").c_str(), &format, -1, 2000, nullptr, -1),
              APE_SUCCESS);
    EXPECT_EQ(compressor->Finish(nullptr, 0, 0), APE_SUCCESS);
}

TEST(ApeCompressor, CallsOutOfOrderAreRefused) {
    TempDir dir;
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    std::unique_ptr<IAPECompress> compressor(CreateIAPECompress());
    EXPECT_EQ(compressor->UnlockBuffer(4, true), APE_ERROR_BAD_STATE);
    ASSERT_EQ(compressor->Start(dir.file("a.ape").c_str(), &format, -1, 2000, nullptr, -1),
              APE_SUCCESS);
    // The refused second Start must not disturb the first: the calls below go on with a.ape.
    EXPECT_EQ(compressor->Start(dir.file("b.ape").c_str(), &format, -1, 2000, nullptr, -1),
              APE_ERROR_BAD_STATE);
    int64_t room = 0;
    ASSERT_NE(compressor->LockBuffer(&room), nullptr);
    // The input buffer holds one frame: the memory bound of the compressor.
    EXPECT_EQ(room, 73728 * 4);
    // More bytes than were locked are refused, but the lock stays, so the next UnlockBuffer can
    // still hand over the right amount.
    EXPECT_EQ(compressor->UnlockBuffer(room + 1, true), APE_ERROR_BAD_PARAMETER);
    EXPECT_EQ(compressor->UnlockBuffer(room, false), APE_SUCCESS);
    // The buffer was handed over full and without asking for processing, yet the whole frame is
    // free again, so a full buffer is worked off in any case.
    ASSERT_NE(compressor->LockBuffer(&room), nullptr);
    EXPECT_EQ(room, 73728 * 4);
    // The second lock was never given back, so Finish writes only the first frame. The decoded
    // size below confirms it: 73728 * 4 bytes.
    EXPECT_EQ(compressor->Finish(nullptr, 0, 0), APE_SUCCESS);
    EXPECT_EQ(compressor->Finish(nullptr, 0, 0), APE_ERROR_BAD_STATE);
    EXPECT_EQ(compressor->LockBuffer(&room), nullptr);
    int result = -1;
    EXPECT_EQ(apetest::ourDecode(dir.file("a.ape"), 4096, &result).size(), 73728u * 4);
    EXPECT_EQ(result, APE_SUCCESS);
}

// Nothing compressed: a file of no frames, which ffmpeg refuses to read but
// ours reads as empty.
TEST(ApeCompressor, EmptyInputGivesAFileOfNoFrames) {
    TempDir dir;
    const std::string ape = dir.file("e.ape");
    ASSERT_EQ(apetest::compress(ape, kStereo16, 2000, {}), APE_SUCCESS);
    // 52 bytes of descriptor and 24 of header; with no frames there is no seek table entry and no
    // data.
    EXPECT_EQ(sxtest::fileSize(ape), 76u);
    std::unique_ptr<IAPEDecompress> d(CreateIAPEDecompress(ape.c_str(), nullptr));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetInfo(APE_INFO_TOTAL_BLOCKS), 0);
    EXPECT_EQ(d->GetInfo(APE_INFO_CHANNELS), 2);
    uint8_t buffer[16];
    int64_t got = -1;
    // Asks for 4 blocks of 4 bytes, which is just what the buffer holds. Reading at the end is a
    // success with 0 blocks, not an error.
    EXPECT_EQ(d->GetData(buffer, 4, &got), APE_SUCCESS);
    EXPECT_EQ(got, 0);
}

// A stored WAV header and a WAV tail: the header data sits between the seek
// table and the frames, the tail after them; both count in the MD5.
TEST(ApeCompressor, StoresHeaderDataAndTerminatingData) {
    TempDir dir;
    const std::string ape = dir.file("w.ape");
    const std::vector<uint8_t> pcm = apetest::makePcm(Signal::MultiTone, kStereo16, 80000);
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    uint8_t header[kWaveHeaderSize];
    // The 6 is the size of the tail below; keep the two equal.
    writeWaveHeader(header, static_cast<uint32_t>(pcm.size()), format, 6);
    const uint8_t tail[6] = {'t', 'a', 'i', 'l', '!', '!'};
    std::unique_ptr<IAPECompress> compressor(CreateIAPECompress());
    ASSERT_EQ(compressor->Start(ape.c_str(), &format, -1, 3000, header, sizeof header),
              APE_SUCCESS);
    ASSERT_EQ(compressor->AddData(pcm.data(), static_cast<int64_t>(pcm.size())), APE_SUCCESS);
    ASSERT_EQ(compressor->Finish(tail, sizeof tail, sizeof tail), APE_SUCCESS);

    const std::vector<uint8_t> file = sxtest::readFile(ape);
    // 80000 blocks make two frames, 73728 and 6272, and the seek table has four bytes for each.
    // The stored header therefore starts at 76 + 8 = 84.
    ASSERT_GT(file.size(), 76u + 8 + 44);
    EXPECT_EQ(getLe32(file.data() + 20), 44u);  // header data bytes
    EXPECT_EQ(getLe32(file.data() + 32), 6u);   // terminating bytes
    // Offset 54 is two bytes into the header, which follows the 52-byte descriptor.
    EXPECT_EQ(getLe16(file.data() + 54), 0u);   // no "create the WAV header" flag
    EXPECT_EQ(0, std::memcmp(file.data() + 76 + 8, header, 44));
    EXPECT_EQ(0, std::memcmp(file.data() + file.size() - 6, tail, 6));
    bool ok = false;
    std::string messages;
    // The decoder must return the samples alone, without the stored header or tail.
    EXPECT_TRUE(apetest::ffmpegDecode(ape, kStereo16, &ok, &messages) == pcm);
    EXPECT_TRUE(ok) << messages;
}

// A write that fails after the start (the file size limit stands in for a
// full disk) fails the compression and Finish.
TEST(ApeCompressor, WriteFailureFailsFinish) {
    TempDir dir;
    // Noise hardly shrinks, so the 884736 bytes of input lead to far more output than the limit of
    // 100000.
    const std::vector<uint8_t> pcm = apetest::makePcm(Signal::Noise, kStereo16, 3 * 73728);
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    // One bit a result as expected: Start succeeds, AddData and Finish fail.
    EXPECT_EQ(
        sxtest::withFileLimit(
            100000,
            [&] {
                std::unique_ptr<IAPECompress> compressor(CreateIAPECompress());
                const int started =
                    compressor->Start(dir.file("f.ape").c_str(), &format, -1, 1000, nullptr, -1);
                const int added = compressor->AddData(pcm.data(), static_cast<int64_t>(pcm.size()));
                // Called although AddData has failed: Finish has to report the write error again
                // and not a bad state.
                const int finished = compressor->Finish(nullptr, 0, 0);
                // Each step has its own bit, so a wrong sum names the step: 5 would mean that
                // AddData did not return the write error.
                return (started == APE_SUCCESS ? 1 : 0) | (added == APE_ERROR_IO_WRITE ? 2 : 0) |
                       (finished == APE_ERROR_IO_WRITE ? 4 : 0);
            }),
        1 | 2 | 4);
}

}  // namespace
