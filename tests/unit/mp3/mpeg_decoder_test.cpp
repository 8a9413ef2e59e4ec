#include "formats/mp3/mpeg_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/mp3/mpeg_header.h"
#include "media_probe.h"
#include "test_support.h"
#include "util/wave_header.h"
#include "wave_file.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::TempDir;

// An MP3 made by lame from a sox tone; `lameArgs` choose the stream.
std::vector<uint8_t> encode(const TempDir& dir, const std::string& soxArgs,
                            const std::string& lameArgs, double seconds = 0.5) {
    const std::string wav = dir.file("tone.wav");
    const std::string mp3 = dir.file("tone.mp3");
    mustRun("sox -R -n " + soxArgs + " " + quote(wav) + " synth " + std::to_string(seconds) +
            " sine 440 sine 1250 gain -6 2>&1");
    mustRun("lame --quiet " + lameArgs + " " + quote(wav) + " " + quote(mp3) + " 2>&1");
    return sxtest::readFile(mp3);
}

// The data chunk of what mpg123 writes for the bytes.
std::vector<uint8_t> mpg123Pcm(const TempDir& dir, const std::vector<uint8_t>& mp3) {
    const std::string in = dir.file("ref.mp3");
    const std::string out = dir.file("ref.wav");
    sxtest::writeFile(in, mp3);
    return sxtest::mpg123Wave(in, out).data;
}

// Feeds `stream` in pieces and pulls after each as the input stage does.
std::vector<uint8_t> decodeAll(MpegDecoder& decoder, const std::vector<uint8_t>& stream,
                               size_t piece, int* errors = nullptr) {
    std::vector<uint8_t> pcm;
    uint8_t out[8192];
    for (size_t at = 0; at < stream.size(); at += piece) {
        const uint32_t n = static_cast<uint32_t>(std::min(piece, stream.size() - at));
        uint32_t produced = 0;
        MpegDecoder::Result r = decoder.Decode(stream.data() + at, n, out, sizeof out, &produced);
        while (r == MpegDecoder::Ok) {
            EXPECT_LE(produced, sizeof out);
            pcm.insert(pcm.end(), out, out + produced);
            r = decoder.Decode(nullptr, 0, out, sizeof out, &produced);
        }
        EXPECT_EQ(produced, 0u);
        if (r == MpegDecoder::Error && errors != nullptr) {
            ++*errors;
        }
    }
    return pcm;
}

std::vector<uint8_t> firstFrame(const std::vector<uint8_t>& stream) {
    EXPECT_TRUE(stream.size() >= 4 && mpeg::isFrameHeader(stream.data()));
    const uint32_t length = mpeg::frameLength(stream.data());
    return std::vector<uint8_t>(stream.begin(), stream.begin() + length);
}

TEST(MpegDecoder, ThreeBytesNeedMore) {
    MpegDecoder decoder;
    ASSERT_EQ(decoder.status(), S_OK);
    const uint8_t bytes[3] = {0xFF, 0xFB, 0x90};
    uint8_t out[8192];
    uint32_t produced = 99;
    EXPECT_EQ(decoder.Decode(bytes, 3, out, sizeof out, &produced), MpegDecoder::NeedMore);
    EXPECT_EQ(produced, 0u);
}

// One whole frame is one frame of PCM once it is known to be the whole
// stream (no run of frames confirms it before the end of the input).
TEST(MpegDecoder, OneFrameGivesOneFrameOfPcm) {
    TempDir dir;
    struct Case {
        const char* sox;
        const char* lame;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"-r 44100 -c 2 -b 16", "-t -b 128", 4608},  // MPEG 1: 1152 samples, stereo
        {"-r 22050 -c 1 -b 16", "-t -b 32", 1152},   // MPEG 2 mono: 576 samples
        {"-r 8000 -c 2 -b 16", "-t -b 16", 2304},    // MPEG 2.5 stereo: 576 samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sox);
        const std::vector<uint8_t> frame = firstFrame(encode(dir, c.sox, c.lame));
        MpegDecoder decoder;
        uint8_t out[8192];
        uint32_t produced = 0;
        EXPECT_EQ(decoder.Decode(frame.data(), static_cast<uint32_t>(frame.size()), out, sizeof out,
                                 &produced),
                  MpegDecoder::NeedMore);
        decoder.endOfInput();
        EXPECT_EQ(decoder.Decode(nullptr, 0, out, sizeof out, &produced), MpegDecoder::Ok);
        EXPECT_EQ(produced, c.bytes);
        EXPECT_EQ(decoder.Decode(nullptr, 0, out, sizeof out, &produced), MpegDecoder::NeedMore);
        EXPECT_EQ(produced, 0u);
    }
}

// Less room than the largest frame's PCM: Error at once, and the bytes given
// are not queued.
TEST(MpegDecoder, SmallOutputIsRefusedBeforeQueuing) {
    TempDir dir;
    const std::vector<uint8_t> frame = firstFrame(encode(dir, "-r 44100 -c 2 -b 16", "-t -b 128"));
    MpegDecoder decoder;
    uint8_t out[8192];
    uint32_t produced = 0;
    EXPECT_EQ(
        decoder.Decode(frame.data(), static_cast<uint32_t>(frame.size()), out, 4096, &produced),
        MpegDecoder::Error);
    EXPECT_EQ(decoder.lastError(), E_INVALIDARG);
    EXPECT_EQ(decoder.Decode(nullptr, 0, out, 4607, &produced), MpegDecoder::Error);
    EXPECT_EQ(decoder.Decode(nullptr, 0, out, 4608, &produced), MpegDecoder::NeedMore);
}

// Bytes are queued whatever the result, so any way of cutting the file gives
// the same PCM, and it is mpg123's own, gapless (LAME tag) included.
TEST(MpegDecoder, PiecesOfAnySizeDecodeLikeMpg123) {
    TempDir dir;
    const std::vector<uint8_t> mp3 = encode(dir, "-r 44100 -c 2 -b 16", "-V 4", 0.7);
    const std::vector<uint8_t> expected = mpg123Pcm(dir, mp3);
    ASSERT_EQ(expected.size(), static_cast<size_t>(std::lround(0.7 * 44100)) * 4);
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{417}, size_t{10240}, mp3.size()}) {
        SCOPED_TRACE(piece);
        MpegDecoder decoder;
        EXPECT_TRUE(decodeAll(decoder, mp3, piece) == expected);
    }
}

// Layer I decodes too: frames with no bits allocated are silence, 384
// samples each; ffmpeg reads the same stream as the same count.
TEST(MpegDecoder, LayerOne) {
    TempDir dir;
    // MPEG 1 Layer I, 32 kbit/s, 44100 Hz, stereo: 32-byte frames.
    std::vector<uint8_t> stream;
    const int frames = 40;
    for (int i = 0; i < frames; ++i) {
        const uint8_t header[4] = {0xFF, 0xFF, 0x10, 0x00};
        ASSERT_EQ(mpeg::frameLength(header), 32u);
        stream.insert(stream.end(), header, header + 4);
        stream.insert(stream.end(), 28, 0);
    }
    MpegDecoder decoder;
    const std::vector<uint8_t> pcm = decodeAll(decoder, stream, 1000);
    EXPECT_EQ(pcm.size(), static_cast<size_t>(frames) * 384 * 4);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](uint8_t b) { return b == 0; }));

    const std::string path = dir.file("layer1.mp1");
    sxtest::writeFile(path, stream);
    const std::string samples =
        mustRun("ffmpeg -v error -f mp3 -i " + quote(path) + " -f s16le - | wc -c");
    EXPECT_EQ(std::stoul(samples), pcm.size());
}

// Junk between frames, a frame the library rejects, damage: skipped within
// the same call, so no Error holds frames back.
TEST(MpegDecoder, DamageIsSkippedWithinTheCall) {
    TempDir dir;
    const std::vector<uint8_t> mp3 = encode(dir, "-r 44100 -c 2 -b 16", "-t -b 128", 0.3);
    const std::vector<uint8_t> clean = mpg123Pcm(dir, mp3);
    // Ten frames, then junk, then the rest.
    size_t cut = 0;
    for (int i = 0; i < 10; ++i) {
        cut += mpeg::frameLength(&mp3[cut]);
    }
    std::vector<uint8_t> damaged(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::vector<uint8_t> junk(3000, 0x00);
    const uint8_t freeFormat[8] = {0xFF, 0xFB, 0x00, 0x40, 1, 2, 3, 4};
    damaged.insert(damaged.end(), junk.begin(), junk.end());
    damaged.insert(damaged.end(), freeFormat, freeFormat + 8);
    damaged.insert(damaged.end(), mp3.begin() + static_cast<std::ptrdiff_t>(cut), mp3.end());
    MpegDecoder decoder;
    int errors = 0;
    const std::vector<uint8_t> pcm = decodeAll(decoder, damaged, damaged.size(), &errors);
    EXPECT_EQ(errors, 0);
    // Every frame still decodes: the junk sat between two of them. Only the
    // frames after it differ: those whose bit reservoir is gone, and the one
    // that overlaps them.
    ASSERT_EQ(pcm.size(), clean.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 10 * 4608, clean.begin()));
    EXPECT_TRUE(std::equal(pcm.begin() + 13 * 4608, pcm.end(), clean.begin() + 13 * 4608));
}

TEST(MpegDecoder, DeliversTheRequestedLayout) {
    TempDir dir;
    struct Case {
        const char* sox;
        const char* lame;
        uint32_t rate;
        uint16_t channels;
        double seconds;
    };
    const Case cases[] = {
        {"-r 22050 -c 1 -b 16", "-b 64", 44100, 2, 1.0},   // duplicated and resampled up
        {"-r 48000 -c 2 -b 16", "-b 192", 24000, 1, 1.0},  // mixed and halved
        // Six times the rate: one frame's PCM exceeds one pull's room and is
        // given out over two pulls.
        {"-r 8000 -c 1 -b 16", "-b 32", 48000, 2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sox);
        const std::vector<uint8_t> mp3 = encode(dir, c.sox, c.lame, c.seconds);
        MpegDecoder decoder;
        decoder.setOutputFormat(c.rate, c.channels);
        const std::vector<uint8_t> pcm = decodeAll(decoder, mp3, 10240);
        const double seconds = static_cast<double>(pcm.size()) / (2.0 * c.channels) / c.rate;
        EXPECT_NEAR(seconds, c.seconds, 0.05);
        EXPECT_EQ(pcm.size() % (2u * c.channels), 0u);
    }
}

}  // namespace
