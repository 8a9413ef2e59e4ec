#include "encode/mp3_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media_probe.h"
#include "test_support.h"
#include "util/wave_header.h"

using namespace sxtest;

namespace {

// A tone with a little noise, interleaved 16-bit.
std::vector<int16_t> makePcm(uint32_t frames, int channels, uint32_t rate) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t noise = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1103515245u + 12345u;
            const double t = static_cast<double>(i) / rate;
            const double v = 9000.0 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * t) +
                             static_cast<double>((noise >> 16) & 0x7FF) - 1024.0;
            pcm[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(v);
        }
    }
    return pcm;
}

ConvertParams request(uint32_t rate, uint16_t nChannels, uint16_t mode) {
    ConvertParams p{};
    p.format.outputType = SX_OUTPUT_MP3;
    p.format.nChannels = nChannels;
    p.format.nSamplesPerSec = rate;
    p.format.wBitsPerSample = 16;
    p.bitrate = 128;
    p.mp3Mode = mode;
    return p;
}

struct Outcome {
    HRESULT open = S_OK;
    HRESULT pump = S_OK;
    HRESULT close = S_OK;
};

// Opens a stage as the pipelines do, feeds pcm in reads of 10240 bytes the
// way a source does, then closes it.
Outcome encode(const ConvertParams& params, const std::vector<int16_t>& pcm, int channels,
               const std::string& output, const std::string& directory = libDir() + "/") {
    Outcome run;
    uint8_t record[kEncoderConfigSize];
    fillEncoderConfig(params, record);
    WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = params.format.nSamplesPerSec;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<uint16_t>(2 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    Mp3Stage stage{DualString(directory.c_str())};
    run.open = stage.open(&format, record, kDefaultBufferSize, DualString(),
                          DualString(output.c_str()), 0, nullptr, 0);
    if (failed(run.open)) {
        return run;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    const size_t total = pcm.size() * 2;
    PcmBuffer block;
    for (size_t done = 0; done < total && succeeded(run.pump);) {
        const size_t n = std::min<size_t>(kDefaultBufferSize, total - done);
        block.append(bytes + done, static_cast<uint32_t>(n));
        done += n;
        run.pump = pump(stage, block);
    }
    if (succeeded(run.pump)) {
        run.pump = pump(stage, block, true);
    }
    run.close = stage.close();
    return run;
}

}  // namespace

TEST(Mp3StageConfig, RecordFollowsTheRequest) {
    struct Case {
        uint16_t nChannels;
        uint16_t mp3Mode;
        bool vbr;
        uint32_t mode;  // nMode written
    };
    const Case cases[] = {
        {1, 1, false, 1},
        {0, 0, false, 0},
        {2, 2, true, 2},
        {3, 3, true, 3},
        // The mode agrees with the channel count nChannels gives the PCM.
        {3, 1, false, 3},
        {0, 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nChannels " << c.nChannels << " mode " << c.mp3Mode);
        ConvertParams p = request(32000, c.nChannels, c.mp3Mode);
        p.bitrate = 160;
        p.vbrEnabled = c.vbr ? 1 : 0;
        p.vbrMinBitrate = 40;
        p.vbrMaxBitrate = 224;
        p.vbrQuality = 3;
        std::vector<uint8_t> record(kEncoderConfigSize, 0xEE);
        fillEncoderConfig(p, record.data());
        std::vector<uint8_t> expected(kEncoderConfigSize, 0);
        putLe32(&expected[0], 256);
        putLe32(&expected[4], 1);
        putLe32(&expected[8], 331);
        putLe32(&expected[12], 32000);
        putLe32(&expected[20], c.mode);
        putLe32(&expected[24], c.vbr ? 40 : 160);
        putLe32(&expected[28], c.vbr ? 224 : 0);
        putLe32(&expected[32], 1);
        putLe32(&expected[64], 1);  // the tag frame, in either mode
        putLe32(&expected[68], c.vbr ? 1 : 0);
        putLe32(&expected[72], c.vbr ? 3 : 0);
        EXPECT_EQ(record, expected);
    }
}

TEST(Mp3Stage, ConstantBitRateFramesAre128kAndGapless) {
    TempDir dir;
    const std::string out = dir.file("cbr.mp3");
    const uint32_t frames = 44100 * 3 / 2 + 123;
    const Outcome r = encode(request(44100, 1, 1), makePcm(frames, 2, 44100), 2, out);
    ASSERT_EQ(r.open, S_OK);
    EXPECT_EQ(r.pump, S_OK);
    EXPECT_EQ(r.close, S_OK);
    // At 44.1 kHz a 128 kbit/s frame is 417 or 418 bytes, every one of them,
    // the tag frame in front included.
    const std::vector<size_t> sizes = packetSizes(out);
    ASSERT_FALSE(sizes.empty());
    size_t total = 0;
    for (const size_t size : sizes) {
        EXPECT_TRUE(size == 417 || size == 418) << size;
        total += size;
    }
    EXPECT_EQ(total + 417, fileSize(out));
    EXPECT_EQ(mediainfo(out, "%BitRate_Mode% %BitRate% %Channel(s)% %SamplingRate%"),
              "CBR 128000 2 44100");
    // The Info tag counts the frames and carries the encoder's delay and
    // padding, so both decoders give back exactly the input's samples.
    EXPECT_EQ(xingFrames(out), -1);
    EXPECT_EQ(xingFrames(out, "Info"), static_cast<int64_t>(sizes.size()));
    EXPECT_EQ(mpg123Frames(out, 2), frames);
    EXPECT_EQ(ffmpegSamples16(out, dir.file("cbr.raw")).size(), frames * 2u);
}

// VBR: the tag counts the frames and carries the delay and padding, so the
// decoder gives back exactly the input's samples; the channel count follows
// nChannels whatever the mode.
TEST(Mp3Stage, VariableBitRateIsTaggedAndGapless) {
    struct Case {
        uint32_t rate;
        uint16_t nChannels;
        uint16_t mp3Mode;
        int channels;  // of the PCM fed, and of the stream written
        uint32_t frames;
    };
    const Case cases[] = {
        {44100, 1, 1, 2, 44100 + 1001}, {44100, 3, 3, 1, 44100 + 1001},
        {44100, 3, 0, 1, 44100 + 7},    {44100, 0, 3, 2, 44100},
        {22050, 2, 0, 2, 22050 + 333},  {48000, 3, 3, 1, 48000 * 3 / 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, nChannels " << c.nChannels << " mode " << c.mp3Mode);
        const std::string out = dir.file("vbr.mp3");
        ConvertParams p = request(c.rate, c.nChannels, c.mp3Mode);
        p.vbrEnabled = 1;
        p.vbrMinBitrate = 32;
        p.vbrMaxBitrate = 256;
        p.vbrQuality = 4;
        const Outcome r = encode(p, makePcm(c.frames, c.channels, c.rate), c.channels, out);
        ASSERT_EQ(r.open, S_OK);
        EXPECT_EQ(r.pump, S_OK);
        EXPECT_EQ(r.close, S_OK);
        EXPECT_EQ(ffprobe(out, "stream=channels,sample_rate"),
                  std::to_string(c.rate) + "\n" + std::to_string(c.channels));
        EXPECT_EQ(mediainfo(out, "%BitRate_Mode%"), "VBR");
        EXPECT_EQ(xingFrames(out), static_cast<int64_t>(packetCount(out)));
        EXPECT_EQ(mpg123Frames(out, c.channels), c.frames);
    }
}

TEST(Mp3Stage, TransformTakesOneChunk) {
    TempDir dir;
    uint8_t record[kEncoderConfigSize];
    fillEncoderConfig(request(44100, 1, 1), record);
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    Mp3Stage stage{DualString((libDir() + "/").c_str())};
    ASSERT_EQ(stage.open(&format, record, kDefaultBufferSize, DualString(),
                         DualString(dir.file("a.mp3").c_str()), 0, nullptr, 0),
              S_OK);
    EXPECT_EQ(stage.blockSize, 2304u);
    EXPECT_EQ(stage.chunkSamples(), 2304u);
    EXPECT_EQ(stage.chunkOutputSize(), 8640u);
    const std::vector<int16_t> pcm = makePcm(2500, 2, 44100);
    PcmBuffer input;
    input.append(pcm.data(), 10000);
    PcmBuffer out;
    ASSERT_EQ(stage.transform(input, out), S_OK);
    EXPECT_EQ(input.size(), 5392u);
    EXPECT_EQ(std::memcmp(input.data(), reinterpret_cast<const uint8_t*>(pcm.data()) + 4608, 5392),
              0);
    EXPECT_EQ(stage.close(), S_OK);
    EXPECT_EQ(stage.close(), S_OK);
}

// An encoder that cannot be loaded or used fails the open before the output
// is created: an old file at the name stays as it was, a new one never appears.
TEST(Mp3Stage, UnusableLibraryFailsTheOpen) {
    TempDir dir;
    const std::string stub = dir.file("stub.c");
    writeFile(stub, std::string(R"(
typedef unsigned u32;
u32 beInitStream(const void* c, u32* s, u32* b, void** h) { (void)c; (void)s; (void)b; (void)h; return 2; }
u32 beEncodeChunk(void) { return 0; }
u32 beDeinitStream(void) { return 0; }
u32 beCloseStream(void) { return 0; }
void beVersion(void) {}
#ifndef NO_TAG
u32 beWriteVBRHeader(void) { return 0; }
#endif
)"));
    mustRun("mkdir " + quote(dir.file("missing")) + " " + quote(dir.file("refuses")) + " " +
            quote(dir.file("incomplete")));
    mustRun("cc -shared -fPIC -o " + quote(dir.file("refuses/lame_enc.so")) + " " + quote(stub));
    mustRun("cc -shared -fPIC -DNO_TAG -o " + quote(dir.file("incomplete/lame_enc.so")) + " " +
            quote(stub));
    const struct {
        std::string directory;
        HRESULT code;
    } cases[] = {
        {dir.file("missing/"), SX_E_ENCODER_NOT_LOADED},
        // No final separator: the folder's name becomes part of the file name.
        {libDir(), SX_E_ENCODER_NOT_LOADED},
        {dir.file("refuses/"), SX_E_UNSUPPORTED_OUTPUT},
        {dir.file("incomplete/"), SX_E_ENCODER_NOT_LOADED},
    };
    for (const auto& [directory, code] : cases) {
        SCOPED_TRACE(directory);
        const std::string old = dir.file("old.mp3");
        writeFile(old, std::string("old contents"));
        const auto pcm = makePcm(4410, 2, 44100);
        EXPECT_EQ(encode(request(44100, 1, 1), pcm, 2, old, directory).open, code);
        EXPECT_EQ(readFile(old), std::vector<uint8_t>(
                                     {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
        EXPECT_EQ(encode(request(44100, 1, 1), pcm, 2, dir.file("new.mp3"), directory).open, code);
        EXPECT_FALSE(exists(dir.file("new.mp3")));
    }
}

// Frames that cannot be written fail the conversion: during the data, or at
// the end when only the encoder's last frames are left to write (with no
// input, even the tag frame in front comes only then).
TEST(Mp3Stage, WriteFailureFails) {
    if (!exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const Outcome longer = encode(request(44100, 1, 1), makePcm(44100, 2, 44100), 2, "/dev/full");
    ASSERT_EQ(longer.open, S_OK);
    EXPECT_LT(longer.pump, 0);
    const Outcome shorter = encode(request(44100, 1, 1), {}, 2, "/dev/full");
    ASSERT_EQ(shorter.open, S_OK);
    EXPECT_EQ(shorter.pump, S_OK);
    EXPECT_LT(shorter.close, 0);
}
