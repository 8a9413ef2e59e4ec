/*
 * Drives PcmConverter with small hand-made buffers and compares what comes out with exact values,
 * lengths or an ideal sine. Helpers turn integer lists into little-endian bytes and back, so the
 * tables can state samples as plain numbers. A converter is configured first, then fed through
 * convert, which consumes whole frames from one buffer and appends to another; finish then
 * releases what the converter still holds. Because a converter keeps state between calls, a test
 * that feeds pieces reuses one converter and finishes it after the last piece, while table cases
 * each get a fresh one.
 */
#include "convert/pcm_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "util/wave_header.h"

namespace {

// The tag is replaced after the record is built, so block size and byte rate still follow from
// bits and channels. The wider-sample cases pass 3 for float input.
WaveFormatInfo pcm(uint32_t rate, uint16_t bits, uint16_t channels, uint16_t tag = 1) {
    WAVEFORMATEX format = makePcmFormat(rate, bits, channels);
    format.wFormatTag = tag;
    return WaveFormatInfo::describe(format);
}

std::vector<uint8_t> bytes16(const std::vector<int>& samples) {
    std::vector<uint8_t> out(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The cast through int16_t keeps the two's complement bits, so -2 is stored as FE FF.
        // Values outside the 16-bit range would wrap, so callers keep within it.
        putLe16(out.data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(samples[i])));
    }
    return out;
}

std::vector<int> samples16(const PcmBuffer& buffer) {
    // Interleaved channels stay interleaved, so a stereo buffer gives two entries per frame. An
    // odd last byte would be dropped by the division.
    std::vector<int> out(buffer.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // The cast to int16_t restores the sign: FF FF reads as -1, not 65535.
        out[i] = static_cast<int16_t>(getLe16(buffer.data() + 2 * i));
    }
    return out;
}

// Converts input in one call; with finish, as the end of the data.
std::vector<int> run(PcmConverter& converter, const std::vector<uint8_t>& input,
                     uint32_t targetBits, bool finish = true) {
    PcmBuffer in;
    in.append(input.data(), static_cast<uint32_t>(input.size()));
    PcmBuffer out;
    EXPECT_EQ(converter.convert(in, out), S_OK);
    // Holds when the input is made of whole frames; a leftover part of a frame would stay in the
    // buffer and fail here. Frames kept back for an unfinished group have already left the buffer.
    EXPECT_EQ(in.size(), 0u);
    // Compared before finish, which can append more to the same buffer. As out is new in each run,
    // repeated runs on one converter also show that outputBytes counts the latest call and not a
    // running total.
    EXPECT_EQ(converter.state().outputBytes, out.size());
    if (finish) {
        EXPECT_EQ(converter.finish(out), S_OK);
    }
    if (targetBits == 16) {
        return samples16(out);
    }
    // Any target other than 16 bits is read as one unsigned byte per sample, so 8-bit silence
    // appears as 128.
    return std::vector<int>(out.data(), out.data() + out.size());
}

// The integer arithmetic, case by case.
TEST(PcmConverter, IntegerArithmetic) {
    struct Case {
        const char* what;
        WaveFormatInfo from, to;
        std::vector<uint8_t> input;
        // For an 8-bit target these are raw bytes from 0 to 255, otherwise signed samples. In the
        // doubling cases the value between two frames matches (-previous + 6 * current + 3 * next)
        // / 8 before rounding and clamping, with zero before the first frame. For 100, 200, -300
        // this gives (0 + 600 + 600) / 8 = 150 and then (-100 + 1200 - 900) / 8 = 25.
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"8-bit bytes read as (b - 128) * 256, frame for frame",
         pcm(8000, 8, 1),
         pcm(8000, 16, 1),
         {0, 255, 128, 7},
         {-32768, 32512, 0, -30976}},
        {"16-bit written as 8-bit: value / 256 + 128, truncated",
         pcm(8000, 16, 1),
         pcm(8000, 8, 1),
         bytes16({-32768, 32767, -1, -256, 0}),
         {0, 255, 128, 127, 128}},
        {"stereo to mono: (left + right) / 2 toward zero",
         pcm(44100, 16, 2),
         pcm(44100, 16, 1),
         bytes16({-3, 0, 5, 2, 7, 7}),
         {-1, 3, 7}},
        {"mono to stereo doubles each frame",
         pcm(44100, 16, 1),
         pcm(44100, 16, 2),
         bytes16({10, -20}),
         {10, 10, -20, -20}},
        {"halving: truncated averages of two; at the end the last group has one frame",
         pcm(44100, 16, 2),
         pcm(22050, 16, 2),
         bytes16({1, -1, 2, -4, -7, 3, 0, 0, 9, 9}),
         {1, -2, -3, 1, 9, 9}},
        {"doubling keeps the frames and interpolates between them; the last one is held",
         pcm(22050, 16, 1),
         pcm(44100, 16, 1),
         bytes16({100, 200, -300}),
         {100, 150, 200, 25, -300, -300}},
        {"the halving is a shift: -75 gives -38",
         pcm(22050, 16, 1),
         pcm(44100, 16, 1),
         bytes16({0, -100}),
         {0, -38, -100, -100}},
        {"overshoot is clamped above",
         pcm(22050, 16, 1),
         pcm(44100, 16, 1),
         bytes16({-32768, 32767, 32767}),
         {-32768, -12288, 32767, 32767, 32767, 32767}},
        {"and below",
         pcm(22050, 16, 1),
         pcm(44100, 16, 1),
         bytes16({32767, -32768, -32768}),
         {32767, 12287, -32768, -32768, -32768, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcmConverter converter;
        ASSERT_TRUE(converter.configure(c.from, c.to, false));
        // Pins the path as well as the values, since the scaling path could round differently.
        EXPECT_TRUE(converter.integerPath());
        EXPECT_EQ(run(converter, c.input, c.to.bitsPerSample), c.expected);
    }
}

// The phase, the history and an unfinished group carry over from call to
// call: the output does not depend on how the input is cut.
TEST(PcmConverter, StateCarriesAcrossCalls) {
    // 3001 is one more than a multiple of both 2 and 4, so halving and quartering each end inside
    // a group and finish has a last frame to give.
    std::vector<int> tone(3001);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<int>(12000 * std::sin(0.01 * static_cast<double>(i)));
    }
    const std::vector<uint8_t> input = bytes16(tone);
    struct Case {
        uint32_t from, to;
        double ratio;
        size_t frames;  // per call
    };
    // Calls shorter than a group of a lower rate produce nothing but keep
    // their frames for the next.
    for (const Case& c : {Case{22050, 44100, 2, 137}, Case{44100, 22050, 0.5, 137},
                          Case{44100, 11025, 0.25, 137}, Case{44100, 11025, 0.25, 3}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        PcmConverter whole;
        ASSERT_TRUE(whole.configure(pcm(c.from, 16, 1), pcm(c.to, 16, 1), false));
        const std::vector<int> once = run(whole, input, 16);
        PcmConverter parts;
        ASSERT_TRUE(parts.configure(pcm(c.from, 16, 1), pcm(c.to, 16, 1), false));
        std::vector<int> pieces;
        for (size_t at = 0; at < input.size();) {
            // A mono 16-bit frame is two bytes, so each cut falls between frames. 137 frames leave
            // one over in groups of 2 or 4, which moves the cuts through the group from call to
            // call.
            const size_t n = std::min<size_t>(2 * c.frames, input.size() - at);
            // Finishing earlier would close an open group or release the held frame in the middle
            // of the data, and the pieces would no longer equal the single run.
            const bool last = at + n == input.size();
            const std::vector<int> part = run(
                parts, std::vector<uint8_t>(input.begin() + at, input.begin() + at + n), 16, last);
            pieces.insert(pieces.end(), part.begin(), part.end());
            at += n;
        }
        EXPECT_EQ(pieces, once);
        // The slack covers the short last group: 3001 frames at a quarter of the rate are 750.25,
        // while 750 full groups and one unfinished group give 751.
        EXPECT_NEAR(static_cast<double>(once.size()), c.ratio * static_cast<double>(tone.size()),
                    1);
    }
}

// The output length follows the rates, block after block.
TEST(PcmConverter, LengthsFollowTheRates) {
    struct Case {
        uint32_t from, to;
    };
    for (const Case& c :
         {Case{44100, 48000}, Case{48000, 44100}, Case{44100, 8000}, Case{8000, 44100}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        PcmConverter converter;
        ASSERT_TRUE(converter.configure(pcm(c.from, 16, 2), pcm(c.to, 16, 2), false));
        // 10240 bytes are 2560 stereo 16-bit frames. Silence is enough because the test looks at
        // lengths alone.
        const std::vector<uint8_t> block(10240, 0);
        size_t frames = 0;
        // The division rounds down to whole blocks: 44100 * 4 / 10240 gives 17, or 43520 frames,
        // which at 48000 Hz should become about 47369.
        const uint32_t blocks = c.from * 4 / 10240;  // about a second
        for (uint32_t i = 0; i < blocks; ++i) {
            // run returns single samples, hence the division by two channels.
            frames += run(converter, block, 16, i + 1 == blocks).size() / 2;
        }
        const double expected = static_cast<double>(blocks) * 2560 * c.to / c.from;
        EXPECT_NEAR(static_cast<double>(frames), expected, 2.0);
    }
}

// A partial frame waits for the rest of its bytes.
TEST(PcmConverter, PartialFrameStays) {
    PcmConverter converter;
    ASSERT_TRUE(converter.configure(pcm(44100, 16, 2), pcm(44100, 16, 1), false));
    PcmBuffer in;
    const std::vector<uint8_t> input = bytes16({100, 300, 5});
    // Five bytes are one stereo frame of four and one byte of the next. The full frame becomes one
    // mono sample of two bytes, and the odd byte stays in the input.
    in.append(input.data(), 5);
    PcmBuffer out;
    ASSERT_EQ(converter.convert(in, out), S_OK);
    EXPECT_EQ(in.size(), 1u);
    EXPECT_EQ(out.size(), 2u);
}

// Formats beyond 8/16-bit mono/stereo are scaled, not reinterpreted.
TEST(PcmConverter, WiderSamplesAreScaled) {
    // Writes the low three bytes, lowest first, so -129 becomes 7F FF FF and -0x800000 becomes 00
    // 00 80.
    auto le24 = [](std::initializer_list<int32_t> values) {
        std::vector<uint8_t> out;
        for (int32_t v : values) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v >> 16));
        }
        return out;
    };
    auto le32 = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> out(values.size() * 4);
        size_t i = 0;
        for (uint32_t v : values) {
            putLe32(out.data() + 4 * i++, v);
        }
        return out;
    };
    auto f32 = [&](std::initializer_list<float> values) {
        std::vector<uint32_t> bits;
        for (float f : values) {
            uint32_t b;
            // Copies the bit pattern instead of converting the value, so NaN reaches the converter
            // intact; 0.5 ends up as 00 00 00 3F.
            std::memcpy(&b, &f, 4);
            bits.push_back(b);
        }
        std::vector<uint8_t> out(bits.size() * 4);
        for (size_t i = 0; i < bits.size(); ++i) {
            putLe32(out.data() + 4 * i, bits[i]);
        }
        return out;
    };
    struct Case {
        const char* what;
        WaveFormatInfo from, to;
        std::vector<uint8_t> input;
        // The 24-bit values show rounding to nearest: 383 / 256 is about 1.496 and gives 1, -129 /
        // 256 is about -0.504 and gives -1, and 0x7FFFFF would round up to 32768 and is clamped to
        // 32767. In the 8-bit mono case two half-scale channels average to 64 above the midpoint,
        // 192.
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"24-bit to 16-bit rounds and clamps",
         pcm(44100, 24, 1),
         pcm(44100, 16, 1),
         le24({0x7FFFFF, -0x800000, 256, 383, -129, 0}),
         {32767, -32768, 1, 1, -1, 0}},
        {"32-bit to 16-bit",
         pcm(44100, 32, 1),
         pcm(44100, 16, 1),
         le32({0x7FFFFFFFu, 0x80000000u, 5u << 16, 0}),
         {32767, -32768, 5, 0}},
        {"float to 16-bit clamps and drops NaN",
         pcm(44100, 32, 1, 3),
         pcm(44100, 16, 1),
         f32({1.0f, -1.0f, 0.5f, std::nanf(""), 2.0f, -0.25f}),
         {32767, -32768, 16384, 0, 32767, -8192}},
        {"24-bit stereo to 8-bit mono",
         pcm(44100, 24, 2),
         pcm(44100, 8, 1),
         le24({0x400000, 0x400000, -0x800000, -0x800000}),
         {192, 0}},
        {"16-bit six channels pass through",
         pcm(44100, 16, 6),
         pcm(44100, 16, 6, 1),
         bytes16({1, -2, 3, -4, 5, 32767}),
         {1, -2, 3, -4, 5, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcmConverter converter;
        ASSERT_TRUE(converter.configure(c.from, c.to, false));
        EXPECT_FALSE(converter.integerPath());
        EXPECT_EQ(run(converter, c.input, c.to.bitsPerSample), c.expected);
    }
}

// Each call spoils one field of an otherwise accepted pair, so a refusal can be put down to that
// field: no bits, 12 bits, no rate, no channels, and a target whose tag is 2.
TEST(PcmConverter, RefusesWhatItCannotRead) {
    PcmConverter converter;
    EXPECT_FALSE(converter.configure(pcm(44100, 0, 2), pcm(44100, 16, 2), false));
    EXPECT_FALSE(converter.configure(pcm(44100, 12, 2), pcm(44100, 16, 2), false));
    EXPECT_FALSE(converter.configure(pcm(0, 16, 2), pcm(44100, 16, 2), false));
    EXPECT_FALSE(converter.configure(pcm(44100, 16, 0), pcm(44100, 16, 2), false));
    EXPECT_FALSE(converter.configure(pcm(44100, 16, 2), pcm(44100, 16, 2, 2), false));
}

// The high-quality path is an accurate resampler that keeps the length; the
// interpolator is a rough one.
TEST(PcmConverter, HighQualityResamplesCleanly) {
    const double frequency = 1000;
    std::vector<int> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) {
        // Rounding to nearest keeps the input within half a step of the ideal sine, well below the
        // error limit of 3.
        tone[i] = static_cast<int>(
            std::lrint(16000 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 44100)));
    }
    const std::vector<uint8_t> input = bytes16(tone);
    // Returns the largest distance from the ideal sine and stores the output length through the
    // pointer.
    auto worst = [&](bool highQuality, size_t* length) {
        PcmConverter converter;
        EXPECT_TRUE(converter.configure(pcm(44100, 16, 1), pcm(48000, 16, 1), highQuality));
        EXPECT_EQ(converter.highQuality(), highQuality);
        PcmBuffer out;
        // 10240 bytes hold whole mono frames, so nothing is lost when the input buffer is replaced
        // on each pass. The output buffer stays the same and gathers all blocks and the tail.
        for (size_t at = 0; at < input.size(); at += 10240) {
            PcmBuffer in;
            in.append(input.data() + at,
                      static_cast<uint32_t>(std::min<size_t>(10240, input.size() - at)));
            EXPECT_EQ(converter.convert(in, out), S_OK);
        }
        EXPECT_EQ(converter.finish(out), S_OK);
        const std::vector<int> result = samples16(out);
        *length = result.size();
        double error = 0;
        // The interpolator runs one input frame late; compare with that delay.
        const double delay = highQuality ? 0 : 1.0 / 44100;
        // Skips 1000 samples at both ends, where the tone starts and stops abruptly. Adding on the
        // left avoids unsigned wraparound for a short result, which would compare nothing and
        // return 0.
        for (size_t i = 1000; i + 1000 < result.size(); ++i) {
            // Sample i lies at i / 48000 seconds. Left uncorrected, a lag of one input frame at
            // 1000 Hz would by itself cost up to about 2280, hiding the interpolator's own error.
            const double ideal =
                16000 * std::sin(2 * M_PI * frequency * (static_cast<double>(i) / 48000 - delay));
            error = std::max(error, std::fabs(result[i] - ideal));
        }
        return error;
    };
    size_t length = 0;
    EXPECT_LT(worst(true, &length), 3.0);
    // Must come before the next call of worst, which overwrites length. It also catches a result
    // too short for the error loop to examine.
    EXPECT_NEAR(static_cast<double>(length), 48000, 1);
    EXPECT_GT(worst(false, &length), 3.0);
}

}  // namespace
