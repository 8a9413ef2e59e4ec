/*
 * Runs the APE input stage from a compressed file into a CollectStage, which records the bytes it
 * is given and counts the transforms. The reference is raw PCM written by sox and compressed with
 * the project's own compressor, so the collected bytes must equal the raw file. One call of open
 * does the whole transfer, and the results can be checked as soon as it returns. The probe is
 * tested beside it, since it has to report the width the stage will then deliver.
 */
#include "formats/ape/ape_input_stage.h"

#include <gtest/gtest.h>

#include "collect_stage.h"
#include "formats/ape/ape_compress.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::CollectStage;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::TempDir;

// The raw samples that went into the compressor and the path of the file that came out.
struct Fixture {
    std::vector<uint8_t> pcm;
    std::string ape;
};

// Raw PCM from sox, compressed with our own compressor.
Fixture makeApe(const TempDir& dir, int rate, int channels, int bits, double seconds) {
    Fixture f;
    const std::string raw = dir.file("in.raw");
    // Eight-bit samples are unsigned and wider ones signed, as in WAV files. In stereo the two
    // sines go to different channels, so swapped channels would show. The reference is read back
    // from sox's output, so any rounding or dither it applied is already in it.
    mustRun("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
            std::to_string(bits) + " -e " + (bits == 8 ? "unsigned" : "signed") + " " + quote(raw) +
            " synth " + std::to_string(seconds) + " sine 440 sine 1250 gain -3 2>&1");
    f.pcm = sxtest::readFile(raw);
    f.ape = dir.file("in.ape");
    const WAVEFORMATEX format = makePcmFormat(
        static_cast<uint32_t>(rate), static_cast<uint16_t>(bits), static_cast<uint16_t>(channels));
    std::unique_ptr<IAPECompress> compressor(CreateIAPECompress());
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. The length is passed as unknown, although the PCM is already at
    // hand.
    EXPECT_EQ(compressor->Start(f.ape.c_str(), &format, MAX_AUDIO_BYTES_UNKNOWN, 2000, nullptr,
                                CREATE_WAV_HEADER_ON_DECOMPRESSION),
              APE_SUCCESS);
    EXPECT_EQ(compressor->AddData(f.pcm.data(), static_cast<int64_t>(f.pcm.size())), APE_SUCCESS);
    EXPECT_EQ(compressor->Finish(nullptr, 0, 0), APE_SUCCESS);
    return f;
}

// Runs the whole transfer: when open returns, collect holds everything that was delivered. The
// format must be the file's own, as the stage refuses another width.
HRESULT runStage(ApeInputStage& stage, const std::string& ape, const WAVEFORMATEX& format,
                 CollectStage& collect) {
    return stage.open(nullptr, &format, kDefaultBufferSize, DualString(ape.c_str()), DualString(),
                      0, &collect, 0);
}

TEST(ApeInputStage, DeliversTheFileInThousandBlockPulls) {
    TempDir dir;
    const Fixture f = makeApe(dir, 44100, 2, 16, 2.0);  // 88200 blocks
    ApeInputStage stage;
    CollectStage collect;
    ASSERT_EQ(runStage(stage, f.ape, makePcmFormat(44100, 16, 2), collect), S_OK);
    EXPECT_EQ(collect.bytes, f.pcm);
    EXPECT_EQ(collect.transforms, 87);  // 86 of 1024 blocks and one of 136
    // The position is in milliseconds: 88200 blocks at 44100 Hz are 2000.
    EXPECT_EQ(stage.currentPosition(), 2000u);
}

TEST(ApeInputStage, ProbeReportsTheFilesOwnWidth) {
    struct Case {
        int rate, channels, bits;
    };
    const Case cases[] = {{44100, 2, 16}, {48000, 2, 24}, {22050, 1, 8}};
    for (const Case& c : cases) {
        TempDir dir;
        const Fixture f = makeApe(dir, c.rate, c.channels, c.bits, 0.5);
        const std::optional<FormatRecord> record = probeApeFormat(DualString(f.ape.c_str()));
        // Must be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ((*record)->wFormatTag, 7);
        EXPECT_EQ((*record)->nChannels, c.channels);
        EXPECT_EQ((*record)->nSamplesPerSec, static_cast<uint32_t>(c.rate));
        EXPECT_EQ((*record)->wBitsPerSample, c.bits);
        EXPECT_GT((*record)->nAvgBytesPerSec, 0u);

        // Delivered as stored.
        ApeInputStage stage;
        CollectStage collect;
        // The stage is asked for plain PCM of the same rate, width and channels, not for the
        // probed record with its own format tag.
        const WAVEFORMATEX format =
            makePcmFormat(static_cast<uint32_t>(c.rate), static_cast<uint16_t>(c.bits),
                          static_cast<uint16_t>(c.channels));
        ASSERT_EQ(runStage(stage, f.ape, format, collect), S_OK);
        EXPECT_EQ(collect.bytes, f.pcm) << c.bits << " bits";
    }
}

TEST(ApeInputStage, NotApe) {
    TempDir dir;
    sxtest::writeFile(dir.file("x.ape"), std::string("this is not audio, just text\n"));
    EXPECT_FALSE(probeApeFormat(DualString(dir.file("x.ape").c_str())).has_value());
    EXPECT_FALSE(probeApeFormat(DualString(dir.file("missing.ape").c_str())).has_value());
    ApeInputStage stage;
    CollectStage collect;
    // A file that is not APE makes open return -1 before anything reaches the next stage.
    EXPECT_EQ(runStage(stage, dir.file("x.ape"), makePcmFormat(44100, 16, 2), collect), -1);
    EXPECT_TRUE(collect.bytes.empty());
}

TEST(ApeInputStage, RefusesAFormatOfAnotherWidth) {
    TempDir dir;
    const Fixture f = makeApe(dir, 48000, 2, 24, 0.3);
    ApeInputStage stage;
    CollectStage collect;
    // The file has 24 bits and 16 are asked for: the stage does not convert, it fails and delivers
    // nothing.
    EXPECT_LT(runStage(stage, f.ape, makePcmFormat(48000, 16, 2), collect), 0);
    EXPECT_TRUE(collect.bytes.empty());
}

TEST(ApeInputStage, CancelStopsAtTheNextRead) {
    TempDir dir;
    const Fixture f = makeApe(dir, 44100, 2, 16, 2.0);
    ApeInputStage stage;
    CollectStage collect;
    // Cancelling from inside the tenth transform needs no second thread, so the stopping point is
    // the same in every run.
    collect.afterTransform = [&](int n) {
        if (n == 10) {
            stage.cancel();
        }
    };
    // A cancelled run counts as a success, not as an error.
    ASSERT_EQ(runStage(stage, f.ape, makePcmFormat(44100, 16, 2), collect), S_OK);
    EXPECT_EQ(collect.transforms, 10);
    // Ten pulls of 1024 blocks of 4 bytes are 40960 bytes. The ASSERT also keeps the comparison
    // below within f.pcm.
    ASSERT_EQ(collect.bytes.size(), 10u * 1024 * 4);
    EXPECT_TRUE(std::equal(collect.bytes.begin(), collect.bytes.end(), f.pcm.begin()));
}

}  // namespace
