// Ogg Vorbis input checked against oggdec: each file is decoded by the source
// stage alone and converted to WAV through the chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_conversion.h"
#include "channel_tones.h"
#include "formats/formats.h"
#include "formats/ogg/ogg_input_stage.h"
#include "formats/wav/wav_stage.h"
#include "media_probe.h"
#include "source_run.h"
#include "test_support.h"
#include "util/wave_header.h"
#include "wave_file.h"

namespace {

using sxtest::encodeOggTone;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::readWave;
using sxtest::SourceRun;
using sxtest::TempDir;
using sxtest::WaveFile;

// The stages of an Ogg to WAV conversion.
TypeRegistry oggToWav() {
    TypeRegistry registry = builtinTypes();
    registry.add(kOggInputEntry);
    registry.add(kWavOutputEntry);
    return registry;
}

// A 44.1 kHz WAV request; channels 0 stands for two, bits 0 for 16.
sxtest::Request defaultWav() {
    sxtest::Request request;
    request.channels = 0;
    request.bits = 0;
    return request;
}

// What oggdec writes of ogg as a WAVE file.
WaveFile oggdecWave(const std::string& ogg, const std::string& wav) {
    mustRun("oggdec -Q -o " + quote(wav) + " " + quote(ogg) + " 2>&1");
    return readWave(wav);
}

// The stage declares the stream's own 16-bit format and delivers oggdec's
// samples in reads of at most its buffer; the WAV the conversion writes holds
// the same samples under a header of the declared format.
TEST(OggDecoding, EqualsOggdecAloneAndInTheChain) {
    struct Case {
        int rate;
        int channels;
        int quality;
        sxtest::Request request;
    };
    const Case cases[] = {
        {44100, 2, 3, sxtest::wavRequest(makePcmFormat(44100, 16, 2))},
        {22050, 1, 3, sxtest::wavRequest(makePcmFormat(22050, 16, 1))},
        {48000, 2, 3, sxtest::wavRequest(makePcmFormat(48000, 16, 2))},
        {44100, 2, 4, defaultWav()},
    };
    const TypeRegistry registry = oggToWav();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) +
                     " channels, quality " + std::to_string(c.quality));
        TempDir dir;
        const std::string ogg = encodeOggTone(dir, "in", c.rate, c.channels, 3.0, c.quality);
        const WaveFile expected = oggdecWave(ogg, dir.file("peer.wav"));

        const SourceRun alone = sxtest::runOggSource(ogg);
        ASSERT_EQ(alone.status, S_OK);
        EXPECT_EQ(alone.declared.wFormatTag, 1);
        EXPECT_EQ(alone.declared.nChannels, c.channels);
        EXPECT_EQ(alone.declared.nSamplesPerSec, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(alone.declared.wBitsPerSample, 16);
        EXPECT_EQ(alone.declared.nBlockAlign, 2 * c.channels);
        EXPECT_EQ(alone.pcm, expected.data);
        EXPECT_EQ(alone.pcm.size(), static_cast<size_t>(3 * c.rate * 2 * c.channels));
        EXPECT_EQ(alone.position, 3000u);
        EXPECT_LE(alone.largestChunk, kDefaultBufferSize);
        EXPECT_GT(alone.transforms, 1u);

        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convertWith(registry, ogg, out, c.request), 0);
        const WaveFile got = readWave(out);
        EXPECT_EQ(got.data, expected.data);
        EXPECT_EQ(got.format.nChannels, alone.declared.nChannels);
        EXPECT_EQ(got.format.nSamplesPerSec, alone.declared.nSamplesPerSec);
        EXPECT_EQ(got.format.wBitsPerSample, alone.declared.wBitsPerSample);
        EXPECT_EQ(mustRun("soxi -r " + quote(out)), std::to_string(c.rate) + "\n");
        EXPECT_EQ(mustRun("soxi -c " + quote(out)), std::to_string(c.channels) + "\n");
        // No temporary file is left.
        EXPECT_EQ(sxtest::listDir(dir.path()),
                  (std::vector<std::string>{"in.ogg", "in.wav", "out.wav", "peer.wav"}));
    }
}

// Every link is read, with the first link's channel count: a mono link's
// samples go to both channels.
TEST(OggDecoding, ReadsEveryLinkOfAChainedFile) {
    TempDir dir;
    const std::string first = encodeOggTone(dir, "first", 44100, 2, 1.0);
    const std::string second = encodeOggTone(dir, "second", 44100, 2, 1.5);
    const std::string mono = encodeOggTone(dir, "mono", 44100, 1, 0.5);
    const std::string chained = dir.file("chained.ogg");
    mustRun("cat " + quote(first) + " " + quote(second) + " " + quote(mono) + " > " +
            quote(chained));
    std::vector<int16_t> expected = sxtest::oggdecSamples16(first, dir.file("1.raw"));
    const std::vector<int16_t> two = sxtest::oggdecSamples16(second, dir.file("2.raw"));
    expected.insert(expected.end(), two.begin(), two.end());
    for (const int16_t s : sxtest::oggdecSamples16(mono, dir.file("3.raw"))) {
        expected.insert(expected.end(), {s, s});
    }

    const SourceRun alone = sxtest::runOggSource(chained);
    ASSERT_EQ(alone.status, S_OK);
    ASSERT_EQ(alone.declared.nChannels, 2);
    const std::vector<int16_t> samples = sxtest::samples16(alone.pcm);
    ASSERT_EQ(samples.size(), expected.size());
    EXPECT_TRUE(samples == expected);
    EXPECT_EQ(alone.position, 3000u);

    const std::string out = dir.file("out.wav");
    ASSERT_EQ(sxtest::convertWith(oggToWav(), chained, out, defaultWav()), 0);
    EXPECT_EQ(mustRun("soxi -s " + quote(out)), "132300\n");  // 3 s at 44.1 kHz
    EXPECT_TRUE(readWave(out).data == alone.pcm);
}

// A stream of headers only: the source delivers nothing and declares the
// stream's format; the conversion writes a WAV of a header and no data.
TEST(OggDecoding, StreamWithoutAudioGivesNoSamples) {
    TempDir dir;
    const std::string wav = dir.file("empty.wav");
    mustRun("sox -n -r 44100 -c 2 -b 16 " + quote(wav) + " trim 0 0 2>&1");
    const std::string ogg = dir.file("empty.ogg");
    mustRun("oggenc -Q -o " + quote(ogg) + " " + quote(wav));

    const SourceRun alone = sxtest::runOggSource(ogg);
    EXPECT_EQ(alone.status, S_OK);
    EXPECT_TRUE(alone.pcm.empty());
    EXPECT_EQ(alone.declared.nChannels, 2);
    EXPECT_EQ(alone.position, 0u);

    const std::string out = dir.file("out.wav");
    ASSERT_EQ(sxtest::convertWith(oggToWav(), ogg, out, defaultWav()), 0);
    EXPECT_EQ(sxtest::fileSize(out), 44u);
    EXPECT_TRUE(readWave(out).data.empty());
}

}  // namespace
