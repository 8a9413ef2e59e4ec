/*
 * Checks the MP3 stage at three points: the encoder record built from a request, how much input
 * one transform takes, and an open whose encoder library is unusable. fillEncoderConfig turns the
 * request into a record, and open takes that record in place of a target format. The library is
 * looked for in the directory given to the constructor, so the failure test can put stub
 * libraries, built with cc while it runs, in the encoder's place.
 */
#include "formats/mp3/mp3_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media_probe.h"
#include "memory_source.h"
#include "test_support.h"
#include "util/wave_header.h"

using namespace sxtest;

namespace {

// A tone with a little noise, interleaved 16-bit.
std::vector<int16_t> makePcm(uint32_t frames, int channels, uint32_t rate) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    // The seed is fixed, so each call with the same arguments gives the same samples. The
    // generator relies on unsigned arithmetic wrapping at 32 bits. Its noise lies between -1024
    // and 1023, which with the amplitude of 9000 keeps the sum well inside 16 bits. The first
    // channel carries 440 Hz and the second 660 Hz.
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
    // The braces zero the remaining fields, so variable bit rate is off unless a test turns it on.
    ConvertParams p{};
    p.format.outputType = SX_OUTPUT_MP3;
    p.format.nChannels = nChannels;
    p.format.nSamplesPerSec = rate;
    p.format.wBitsPerSample = 16;
    p.bitrate = 128;
    p.mp3Mode = mode;
    return p;
}

// When the open fails, pump and close keep their S_OK without having run, so open has to be looked
// at first.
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
    // The channel count of the PCM comes from the caller and not from params, where nChannels is a
    // code: 0 is a valid value there.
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
    MemorySource source(std::vector<uint8_t>(bytes, bytes + pcm.size() * 2), kDefaultBufferSize);
    run.pump = source.run(stage);
    // The stage is closed even when the pump failed, and both results are kept apart.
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
    // The first four rows keep the requested mode. In the last two nChannels wins: with 3 there,
    // mode 1 is written as 3, and with 0 there, mode 3 is written as 1.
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
        // The record starts out as 0xEE and the expected one as zeros, so bytes that
        // fillEncoderConfig leaves unwritten fail the comparison, as do values at a wrong offset.
        std::vector<uint8_t> record(kEncoderConfigSize, 0xEE);
        fillEncoderConfig(p, record.data());
        std::vector<uint8_t> expected(kEncoderConfigSize, 0);
        putLe32(&expected[0], 256);
        putLe32(&expected[4], 1);
        putLe32(&expected[8], 331);
        putLe32(&expected[12], 32000);
        putLe32(&expected[20], c.mode);
        // Offset 24 holds the constant rate or the lower bound of a variable one. The variable
        // rate fields are filled in for each row, so the rows without vbr also prove that 224 and
        // 3 are then written as 0.
        putLe32(&expected[24], c.vbr ? 40 : 160);
        putLe32(&expected[28], c.vbr ? 224 : 0);
        putLe32(&expected[32], 1);
        putLe32(&expected[64], 1);  // the tag frame, in either mode
        putLe32(&expected[68], c.vbr ? 1 : 0);
        putLe32(&expected[72], c.vbr ? 3 : 0);
        EXPECT_EQ(record, expected);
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
    // 2304 samples are 4608 bytes, so 10000 bytes hold two whole chunks. A single transform still
    // takes only one and leaves 5392 bytes, which must begin with byte 4608 of the input.
    input.append(pcm.data(), 10000);
    PcmBuffer out;
    ASSERT_EQ(stage.transform(input, out), S_OK);
    EXPECT_EQ(input.size(), 5392u);
    EXPECT_EQ(std::memcmp(input.data(), reinterpret_cast<const uint8_t*>(pcm.data()) + 4608, 5392),
              0);
    EXPECT_EQ(stage.close(), S_OK);
    // A second close is allowed and reports success again.
    EXPECT_EQ(stage.close(), S_OK);
}

// An encoder that cannot be loaded or used fails the open before the output
// is created: an old file at the name stays as it was, a new one never appears.
TEST(Mp3Stage, UnusableLibraryFailsTheOpen) {
    TempDir dir;
    const std::string stub = dir.file("stub.c");
    // The stub exports the encoder's functions, but its beInitStream refuses every stream by
    // returning 2. Built with NO_TAG it lacks beWriteVBRHeader, so a library with one function
    // missing can be told from one that loads and then refuses.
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
    // The folder "missing" does exist; it is the library inside it that is absent.
    mustRun("mkdir " + quote(dir.file("missing")) + " " + quote(dir.file("refuses")) + " " +
            quote(dir.file("incomplete")));
    mustRun("cc -shared -fPIC -o " + quote(dir.file("refuses/lame_enc.so")) + " " + quote(stub));
    mustRun("cc -shared -fPIC -DNO_TAG -o " + quote(dir.file("incomplete/lame_enc.so")) + " " +
            quote(stub));
    // A refusal by the loaded encoder has a code of its own; a library that is absent or
    // incomplete counts as not loaded.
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
        // An output opened for writing before the encoder was ready would have been cut to nothing
        // by now.
        EXPECT_EQ(readFile(old), std::vector<uint8_t>(
                                     {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
        EXPECT_EQ(encode(request(44100, 1, 1), pcm, 2, dir.file("new.mp3"), directory).open, code);
        EXPECT_FALSE(exists(dir.file("new.mp3")));
    }
}
