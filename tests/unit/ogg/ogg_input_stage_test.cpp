// The Ogg Vorbis source stage on its own. Its decoding against oggdec,
// chained files and a stream without audio are checked together with the
// conversion to WAV in tests/unit/stages/ogg_decoding_test.cpp.
#include "formats/ogg/ogg_input_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "media_probe.h"
#include "source_run.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::encodeOggTone;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::runOggSource;
using sxtest::SourceRun;
using sxtest::TempDir;

TEST(OggInputStage, DeliversTheRequestedChannelCount) {
    TempDir dir;
    const std::string ogg = encodeOggTone(dir, "tone", 44100, 2, 1.0);
    const std::vector<int16_t> stereo = sxtest::oggdecSamples16(ogg, dir.file("ref.raw"));
    WAVEFORMATEX request{};
    request.nChannels = 1;
    request.nSamplesPerSec = 48000;
    const SourceRun got = runOggSource(ogg, &request);
    ASSERT_EQ(got.status, S_OK);
    // The rate is declared as asked; the samples keep the stream's own rate.
    EXPECT_EQ(got.declared.nSamplesPerSec, 48000u);
    EXPECT_EQ(got.declared.nChannels, 1);
    const std::vector<int16_t> mono = sxtest::samples16(got.pcm);
    ASSERT_EQ(mono.size() * 2, stereo.size());
    for (size_t i = 0; i < mono.size(); i += 997) {
        EXPECT_EQ(mono[i], (stereo[2 * i] + stereo[2 * i + 1]) / 2) << "frame " << i;
    }
}

TEST(OggInputStage, PutsSurroundChannelsInWaveOrder) {
    // One frequency per WAVE channel: FL FR FC LFE BL BR.
    const std::vector<double> frequencies = {200, 300, 400, 60, 600, 700};
    TempDir dir;
    const std::string wav = dir.file("six.wav");
    sxtest::makeChannelTones(wav, 6, frequencies);
    const std::string ogg = dir.file("six.ogg");
    mustRun("oggenc -Q -q 5 -o " + quote(ogg) + " " + quote(wav));

    const SourceRun got = runOggSource(ogg);
    ASSERT_EQ(got.status, S_OK);
    ASSERT_EQ(got.declared.nChannels, 6);
    const std::vector<int16_t> pcm = sxtest::samples16(got.pcm);
    sxtest::expectChannelFrequencies(pcm, 6, frequencies);
    // The same samples as oggdec's raw output, which keeps the stream's order
    // (FL C FR RL RR LFE).
    const std::vector<int16_t> vorbisOrder = sxtest::oggdecSamples16(ogg, dir.file("ref.raw"));
    ASSERT_EQ(vorbisOrder.size(), pcm.size());
    const int waveOf[6] = {0, 2, 1, 4, 5, 3};
    bool same = true;
    for (size_t f = 0; f < pcm.size() / 6 && same; ++f) {
        for (int v = 0; v < 6; ++v) {
            same = same && pcm[f * 6 + waveOf[v]] == vorbisOrder[f * 6 + v];
        }
    }
    EXPECT_TRUE(same);
}

TEST(OggInputStage, CancelStopsWithinOneRead) {
    TempDir dir;
    const std::string ogg = encodeOggTone(dir, "tone", 44100, 2, 3.0);
    const SourceRun got = runOggSource(ogg, nullptr, 1);
    EXPECT_EQ(got.status, S_OK);
    EXPECT_EQ(got.transforms, 1u);
    EXPECT_GT(got.pcm.size(), 0u);
    EXPECT_LE(got.pcm.size(), kDefaultBufferSize);
    EXPECT_LT(got.position, 500u);
}

TEST(OggInputStage, UnreadableInputFailsTheOpenAndProducesNothing) {
    TempDir dir;
    const std::string good = encodeOggTone(dir, "good", 44100, 2, 1.0);
    std::vector<uint8_t> bytes = sxtest::readFile(good);
    sxtest::writeFile(dir.file("text.ogg"), std::string("this is not an Ogg Vorbis file\n"));
    sxtest::writeFile(dir.file("empty.ogg"), std::string());
    sxtest::writeFile(dir.file("head.ogg"),
                      std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60));
    std::vector<uint8_t> flac = bytes;
    std::memcpy(flac.data() + 29, "XXXXXX", 6);  // the "vorbis" of the first packet
    sxtest::writeFile(dir.file("notvorbis.ogg"), flac);
    struct Case {
        const char* name;
        bool probeReadsIt;  // the identification header alone satisfies the probe
    };
    for (const Case c :
         {Case{"text.ogg", false}, Case{"empty.ogg", false}, Case{"head.ogg", true},
          Case{"notvorbis.ogg", false}, Case{"missing.ogg", false}, Case{"", false}}) {
        SCOPED_TRACE(c.name);
        const std::string path = *c.name == 0 ? dir.path() : dir.file(c.name);
        const SourceRun got = runOggSource(path);
        EXPECT_LT(got.status, 0);
        EXPECT_TRUE(got.pcm.empty());
        EXPECT_EQ(got.transforms, 0u);
        EXPECT_EQ(kOggInputEntry.probe(DualString(path.c_str())).has_value(), c.probeReadsIt);
    }
}

TEST(OggInputStage, DamageInsideTheStreamIsSkipped) {
    TempDir dir;
    const std::string ogg = encodeOggTone(dir, "tone", 44100, 2, 8.0);
    std::vector<uint8_t> bytes = sxtest::readFile(ogg);
    // Overwrite a stretch in the middle of the audio pages.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    sxtest::writeFile(dir.file("damaged.ogg"), bytes);
    // Cut the last pages off as well.
    bytes.resize(bytes.size() * 9 / 10);
    sxtest::writeFile(dir.file("truncated.ogg"), bytes);
    for (const std::string name : {"damaged.ogg", "truncated.ogg"}) {
        SCOPED_TRACE(name);
        const SourceRun got = runOggSource(dir.file(name));
        EXPECT_EQ(got.status, S_OK);
        const size_t full = 8 * 44100 * 4;
        EXPECT_GT(got.pcm.size(), full / 2);
        EXPECT_LT(got.pcm.size(), full);
        EXPECT_EQ(got.pcm.size() % 4, 0u);
    }
}

TEST(OggInputStage, ProbeDescribesTheFirstLink) {
    TempDir dir;
    const std::string ogg = encodeOggTone(dir, "tone", 22050, 1, 2.0);
    const auto record = kOggInputEntry.probe(DualString(ogg.c_str()));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(kOggInputEntry.type, kInputOgg);
    EXPECT_EQ((*record)->wFormatTag, 0x674F);
    EXPECT_EQ((*record)->nChannels, 1);
    EXPECT_EQ((*record)->nSamplesPerSec, 22050u);
    // The whole file over its two seconds, in kbit/s.
    const double kbps = sxtest::fileSize(ogg) * 8.0 / 2.0 / 1000.0;
    EXPECT_NEAR((*record)->nAvgBytesPerSec / 1000.0, kbps, 1.0);
    EXPECT_NE(kOggInputEntry.makeSource(ConvertParams{}), nullptr);
}

}  // namespace
