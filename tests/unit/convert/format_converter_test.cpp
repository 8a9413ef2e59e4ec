#include "convert/format_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/stage.h"
#include "pcm_pattern.h"
#include "util/wave_header.h"

namespace {

HRESULT openConverter(FormatConverter& converter, const WAVEFORMATEX& from, const WAVEFORMATEX& to,
                      bool highQuality = false) {
    return converter.open(&from, FormatConverter::recordSize(from), &to,
                          FormatConverter::recordSize(to), kDefaultBufferSize, highQuality);
}

// Converts data a block at a time as the passes of a chain hand it over (the
// first call as the first pass), then finishes; returns all the output.
std::vector<uint8_t> convertAll(FormatConverter& converter, const std::vector<uint8_t>& data) {
    const uint32_t block = converter.blockSize() != 0 ? converter.blockSize() : kDefaultBufferSize;
    PcmBuffer input;
    PcmBuffer output;
    bool first = true;
    for (size_t at = 0; at < data.size(); at += block) {
        const size_t n = std::min<size_t>(block, data.size() - at);
        input.append(data.data() + at, static_cast<uint32_t>(n));
        EXPECT_EQ(converter.convert(input, output, first), S_OK);
        first = false;
    }
    EXPECT_EQ(converter.finish(output), S_OK);
    EXPECT_EQ(input.size(), 0u);
    return std::vector<uint8_t>(output.data(), output.data() + output.size());
}

// What counts in the records decides the path: the samples themselves pass
// through whatever the derived fields say; other samples are converted.
TEST(FormatConverter, ChoosesItsPathFromTheRecords) {
    const WAVEFORMATEX stereo = makePcmFormat(44100, 16, 2);
    WAVEFORMATEX wrongRate = stereo;
    wrongRate.nAvgBytesPerSec = 1;
    WAVEFORMATEX strayCbSize = stereo;
    strayCbSize.cbSize = 22;
    WAVEFORMATEX floats = makePcmFormat(44100, 32, 2);
    floats.wFormatTag = kWaveFormatIeeeFloat;
    struct Case {
        const char* what;
        WAVEFORMATEX from, to;
        bool passes;
    };
    const Case cases[] = {
        {"identical", stereo, stereo, true},
        {"another byte rate", wrongRate, stereo, true},
        {"a PCM record's cbSize", strayCbSize, stereo, true},
        {"mono", stereo, makePcmFormat(44100, 16, 1), false},
        {"8-bit", stereo, makePcmFormat(44100, 8, 2), false},
        {"48 kHz", stereo, makePcmFormat(48000, 16, 2), false},
        {"float samples", floats, makePcmFormat(44100, 32, 2), false},
    };
    const std::vector<uint8_t> data = sxtest::pcmPattern16(1000, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormatConverter converter;
        ASSERT_EQ(openConverter(converter, c.from, c.to), S_OK);
        EXPECT_EQ(converter.passesThrough(), c.passes);
        PcmBuffer input;
        input.append(data.data(), static_cast<uint32_t>(data.size()));
        PcmBuffer output;
        ASSERT_EQ(converter.convert(input, output, true), S_OK);
        const bool same = output.size() == data.size() &&
                          std::memcmp(output.data(), data.data(), data.size()) == 0;
        EXPECT_EQ(same, c.passes);
    }
}

// The samples pass through in whole frames, also when the source's record
// gives no block size: a part of a frame waits for its rest.
TEST(FormatConverter, PassThroughMovesWholeFrames) {
    WAVEFORMATEX noBlockAlign = makePcmFormat(22050, 16, 2);
    noBlockAlign.nBlockAlign = 0;
    FormatConverter converter;
    ASSERT_EQ(openConverter(converter, noBlockAlign, makePcmFormat(22050, 16, 2)), S_OK);
    ASSERT_TRUE(converter.passesThrough());
    const std::vector<uint8_t> data = sxtest::pcmPattern16(4, 2);
    PcmBuffer input;
    PcmBuffer output;
    input.append(data.data(), 14);
    ASSERT_EQ(converter.convert(input, output, true), S_OK);
    EXPECT_EQ(output.size(), 12u);
    EXPECT_EQ(input.size(), 2u);
    input.append(data.data() + 14, 2);
    ASSERT_EQ(converter.convert(input, output, false), S_OK);
    EXPECT_EQ(input.size(), 0u);
    EXPECT_EQ(std::vector<uint8_t>(output.data(), output.data() + output.size()), data);
}

TEST(FormatConverter, StereoToMonoWithTheIntegerArithmetic) {
    std::vector<uint8_t> data(4 * 3000);
    for (uint32_t i = 0; i < 3000; ++i) {
        putLe16(data.data() + 4 * i, static_cast<uint16_t>(-3 - static_cast<int>(i)));
        putLe16(data.data() + 4 * i + 2, static_cast<uint16_t>(i));
    }
    FormatConverter converter;
    ASSERT_EQ(openConverter(converter, makePcmFormat(44100, 16, 2), makePcmFormat(44100, 16, 1)),
              S_OK);
    const std::vector<uint8_t> out = convertAll(converter, data);
    ASSERT_EQ(out.size(), 2u * 3000);
    // (left + right) / 2 toward zero: every frame gives -1.
    for (uint32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(static_cast<int16_t>(getLe16(out.data() + 2 * i)), -1) << i;
    }
}

TEST(FormatConverter, RateChangeLengths) {
    struct Case {
        uint32_t from, to;
        bool highQuality;
    };
    for (const Case& c : {Case{44100, 48000, false}, Case{48000, 44100, false},
                          Case{44100, 48000, true}, Case{48000, 22050, true}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) +
                     (c.highQuality ? " high quality" : ""));
        FormatConverter converter;
        ASSERT_EQ(openConverter(converter, makePcmFormat(c.from, 16, 2), makePcmFormat(c.to, 16, 2),
                                c.highQuality),
                  S_OK);
        // The resampler takes any amount, so that its tail comes at the end.
        if (c.highQuality) {
            EXPECT_EQ(converter.blockSize(), 0u);
        }
        const double frames =
            static_cast<double>(convertAll(converter, sxtest::pcmPattern16(c.from, 2)).size()) / 4;
        // The interpolator keeps its last input frame; the resampler gives all.
        EXPECT_NEAR(frames, c.to, c.highQuality ? 1.0 : 2.0);
    }
}

// finish() gives what the resampler and the downsampler's last group hold
// back, once; after more input it gives the new tail.
TEST(FormatConverter, FinishReleasesWhatIsHeldBackOnce) {
    struct Case {
        const char* what;
        uint32_t from, to;
        bool highQuality;
    };
    for (const Case& c :
         {Case{"resampler", 44100, 48000, true}, Case{"unfinished group", 44100, 22050, false}}) {
        SCOPED_TRACE(c.what);
        FormatConverter converter;
        ASSERT_EQ(openConverter(converter, makePcmFormat(c.from, 16, 2), makePcmFormat(c.to, 16, 2),
                                c.highQuality),
                  S_OK);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // An odd frame count leaves the halving downsampler inside a group.
            const std::vector<uint8_t> data = sxtest::pcmPattern16(4411, 2);
            PcmBuffer input;
            input.append(data.data(), static_cast<uint32_t>(data.size()));
            PcmBuffer output;
            ASSERT_EQ(converter.convert(input, output, round == 0), S_OK);
            const uint32_t converted = output.size();
            ASSERT_EQ(converter.finish(output), S_OK);
            const uint32_t finished = output.size();
            EXPECT_GT(finished, converted);
            ASSERT_EQ(converter.finish(output), S_OK);
            EXPECT_EQ(output.size(), finished);
        }
    }
}

TEST(FormatConverter, CodecPathDecodesFloat) {
    WAVEFORMATEX from = makePcmFormat(8000, 32, 1);
    from.wFormatTag = kWaveFormatIeeeFloat;
    FormatConverter converter;
    ASSERT_EQ(openConverter(converter, from, makePcmFormat(8000, 16, 1)), S_OK);
    // The output of one block is halved by the byte rates: 5120 bytes.
    EXPECT_EQ(converter.blockSize(), 10240u);
    const float values[] = {0.5f, -0.25f, 1.0f, -1.0f, 0.0f};
    std::vector<uint8_t> data(sizeof values);
    std::memcpy(data.data(), values, sizeof values);
    const std::vector<uint8_t> out = convertAll(converter, data);
    ASSERT_EQ(out.size(), 10u);
    const int expected[] = {16384, -8192, 32767, -32768, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<int16_t>(getLe16(out.data() + 2 * i)), expected[i]);
    }
}

// Same-tag samples the PCM converter cannot read fail the open.
TEST(FormatConverter, UnreadableSamplesFailTheOpen) {
    WAVEFORMATEX noBits = makePcmFormat(44100, 16, 2);
    noBits.wBitsPerSample = 0;  // a 14-byte format chunk
    WAVEFORMATEX noRate = makePcmFormat(44100, 16, 2);
    noRate.nSamplesPerSec = 0;
    WAVEFORMATEX noChannels = makePcmFormat(44100, 16, 2);
    noChannels.nChannels = 0;
    for (const WAVEFORMATEX& from : {noBits, noRate, noChannels}) {
        FormatConverter converter;
        EXPECT_EQ(openConverter(converter, from, makePcmFormat(22050, 16, 2)),
                  acmResult(ACMERR_NOTPOSSIBLE));
    }
}

// A pair that no codec here converts opens with no block size and fails its
// first conversion, leaving both buffers as they were.
TEST(FormatConverter, PairWithoutACodecFailsTheFirstConversion) {
    WAVEFORMATEX from = makePcmFormat(8000, 8, 1);
    from.wFormatTag = 0x1234;
    FormatConverter converter;
    ASSERT_EQ(openConverter(converter, from, makePcmFormat(8000, 16, 1)), S_OK);
    EXPECT_EQ(converter.blockSize(), 0u);
    EXPECT_FALSE(converter.passesThrough());
    PcmBuffer input;
    const uint8_t bytes[100] = {};
    input.append(bytes, sizeof bytes);
    PcmBuffer output;
    EXPECT_LT(converter.convert(input, output, true), 0);
    EXPECT_EQ(input.size(), sizeof bytes);
    EXPECT_EQ(output.size(), 0u);
}

}  // namespace
