/*
 * Feeds raw PCM from sox into the APE output stage and lets ffmpeg decode the file, so the result
 * is judged by an independent decoder and not by the project's own. A stage is opened with only an
 * output path, fed through pump in pieces, and closed before the file is read, because closing or
 * destroying it completes the file. Further tests cover the default format, a cancelled run and
 * settings that open must refuse.
 */
#include "formats/ape/ape_output_stage.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::TempDir;

// Raw little-endian PCM made by sox.
std::vector<uint8_t> makePcm(const TempDir& dir, int rate, int channels, int bits, double seconds) {
    // Both helpers use fixed file names, so a second call with the same folder overwrites the
    // first file. The samples are therefore read into memory before returning.
    const std::string raw = dir.file("in.raw");
    mustRun("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
            std::to_string(bits) + " -e " + (bits == 8 ? "unsigned" : "signed") + " " + quote(raw) +
            " synth " + std::to_string(seconds) + " sine 440 sine 1250 gain -3 2>&1");
    return sxtest::readFile(raw);
}

// The APE file decoded by ffmpeg to raw PCM of its own width.
std::vector<uint8_t> ffmpegDecode(const TempDir& dir, const std::string& ape, int bits) {
    const std::string raw = dir.file("out.raw");
    // Any width other than 8 or 16 is taken as 24 bits.
    const std::string fmt = bits == 8 ? "u8" : bits == 16 ? "s16le" : "s24le";
    // These options make ffmpeg check the CRCs and stop with an error on a mismatch, where it
    // might otherwise carry on with damaged audio.
    mustRun("ffmpeg -v error -xerror -err_detect crccheck+explode -i " + quote(ape) + " -f " + fmt +
            " -y " + quote(raw) + " 2>&1");
    return sxtest::readFile(raw);
}

// Zero for channels or bits leaves the choice to the stage, which then takes stereo and 16 bits.
ApeOptions request(uint16_t channels, uint32_t rate, uint32_t level, uint16_t bits) {
    ApeOptions r;
    r.channels = channels;
    r.sampleRate = rate;
    r.level = level;
    r.bitsPerSample = bits;
    return r;
}

// Feeds pcm through the stage as a chain's pump does, in pieces of `piece`.
HRESULT feed(ApeOutputStage& stage, const std::vector<uint8_t>& pcm, uint32_t piece) {
    PcmBuffer buffer;
    // The last piece may be shorter: 300000 bytes in pieces of 10240 are 29 full ones and one of
    // 3040. A piece of 0 would never advance.
    for (size_t at = 0; at < pcm.size(); at += piece) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(piece, pcm.size() - at));
        buffer.append(pcm.data() + at, n);
        const HRESULT r = pump(stage, buffer);
        if (r < 0) {
            return r;
        }
        // The stage must take everything at each pump, even when a piece ends inside a block.
        // Bytes left behind would be joined by the next piece.
        EXPECT_EQ(buffer.size(), 0u);
    }
    return S_OK;
}

TEST(ApeOutputStage, CompressesLosslesslyAtEveryLevel) {
    struct Case {
        int level, channels, bits, rate;
    };
    // Every level appears at least once, and the rows together cover 8, 16 and 24 bits, mono and
    // stereo.
    const Case cases[] = {
        {1000, 2, 16, 44100}, {2000, 2, 16, 44100}, {3000, 1, 16, 44100},
        {4000, 2, 24, 48000}, {5000, 1, 8, 22050},  {2000, 2, 24, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.channels) +
                     " ch, " + std::to_string(c.bits) + " bits");
        TempDir dir;
        const std::vector<uint8_t> pcm = makePcm(dir, c.rate, c.channels, c.bits, 1.5);
        const std::string ape = dir.file("out.ape");
        const ApeOptions r = request(static_cast<uint16_t>(c.channels), c.rate, c.level,
                                     static_cast<uint16_t>(c.bits));
        ApeOutputStage stage(r);
        ASSERT_EQ(stage.open(nullptr, nullptr, kDefaultBufferSize, DualString(),
                             DualString(ape.c_str()), 0, nullptr, 0),
                  S_OK);
        // 10240 is no multiple of the 6 bytes in a 24-bit stereo block: 1706 blocks take 10236
        // bytes, so the first piece ends 4 bytes into the next block.
        ASSERT_EQ(feed(stage, pcm, 10240), S_OK);
        // Must come before decoding, since the file is complete only after close.
        ASSERT_EQ(stage.close(), S_OK);
        EXPECT_EQ(ffmpegDecode(dir, ape, c.bits), pcm);
    }
}

TEST(ApeOutputStage, DefaultsToSixteenBitStereo) {
    TempDir dir;
    const std::string ape = dir.file("out.ape");
    {
        // Channels and bits are both 0 here, while the PCM fed below is 16-bit stereo, the format
        // the defaults must match.
        const ApeOptions r = request(0, 44100, 2000, 0);
        ApeOutputStage stage(r);
        ASSERT_EQ(stage.open(nullptr, nullptr, kDefaultBufferSize, DualString(),
                             DualString(ape.c_str()), 0, nullptr, 0),
                  S_OK);
        ASSERT_EQ(feed(stage, makePcm(dir, 44100, 2, 16, 0.5), 4096), S_OK);
    }  // the destructor finishes the file
    const std::string info = mustRun("ffprobe -v error -show_streams " + quote(ape));
    EXPECT_NE(info.find("codec_name=ape"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=44100"), std::string::npos);
    EXPECT_NE(info.find("channels=2"), std::string::npos);
    EXPECT_NE(info.find("bits_per_raw_sample=16"), std::string::npos);
}

TEST(ApeOutputStage, StopsEarlyWithACompleteFile) {
    // A cancelled chain stops feeding; close still completes what arrived.
    TempDir dir;
    const std::vector<uint8_t> pcm = makePcm(dir, 44100, 2, 16, 3);
    // 300000 bytes are 75000 whole blocks of 4 bytes, so no part of a block is pending when the
    // stage closes.
    const std::vector<uint8_t> part(pcm.begin(), pcm.begin() + 300000);
    const std::string ape = dir.file("out.ape");
    const ApeOptions r = request(2, 44100, 2000, 16);
    ApeOutputStage stage(r);
    ASSERT_EQ(stage.open(nullptr, nullptr, kDefaultBufferSize, DualString(),
                         DualString(ape.c_str()), 0, nullptr, 0),
              S_OK);
    ASSERT_EQ(feed(stage, part, 10240), S_OK);
    // Cancelling does not discard what was already fed: the decoded file must equal the whole
    // part.
    stage.cancel();
    ASSERT_EQ(stage.close(), S_OK);
    EXPECT_EQ(ffmpegDecode(dir, ape, 16), part);
}

TEST(ApeOutputStage, OpenFailures) {
    TempDir dir;
    struct Case {
        const char* what;
        ApeOptions settings;
        std::string path;
    };
    // The first three rows fail because of their settings and the last because its folder does not
    // exist.
    const Case cases[] = {
        {"level 2500", request(2, 44100, 2500, 16), dir.file("a.ape")},
        {"32-bit", request(2, 44100, 2000, 32), dir.file("b.ape")},
        {"six channels", request(6, 44100, 2000, 16), dir.file("c.ape")},
        {"missing folder", request(2, 44100, 2000, 16), dir.file("none/d.ape")},
    };
    for (const Case& c : cases) {
        ApeOutputStage stage(c.settings);
        EXPECT_LT(stage.open(nullptr, nullptr, kDefaultBufferSize, DualString(),
                             DualString(c.path.c_str()), 0, nullptr, 0),
                  0)
            << c.what;
        // Closing after a failed open has nothing to finish and still reports success.
        EXPECT_EQ(stage.close(), S_OK) << c.what;
    }
    // A refused open must leave no empty or half-written file behind, nor create the missing
    // folder.
    EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{});
}

}  // namespace
