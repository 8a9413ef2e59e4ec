// The playback chain with the real WAV source and player, on a test output:
// without an output the input is not read at all; with one, every byte of
// it is played.
#include <gtest/gtest.h>

#include "chain_conversion.h"
#include "convert/last_error.h"
#include "fake_audio_output.h"
#include "formats/formats.h"
#include "formats/playback/playback_stage.h"
#include "formats/wav/wav_stage.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

// The WAV source, counting the blocks it reads.
class CountingWavSource : public WavStage {
  public:
    static inline int produced = 0;
    HRESULT produce(PcmBuffer& buffer) override {
        ++produced;
        return WavStage::produce(buffer);
    }
};

std::unique_ptr<Stage> makeCountingSource(const ConvertParams&) {
    return std::make_unique<CountingWavSource>();
}

TEST(PlaybackChain, WithoutAnOutputTheInputIsNotRead) {
    TypeRegistry registry = builtinTypes();
    InputEntry wav = kWavInputEntry;
    wav.makeSource = makeCountingSource;
    registry.add(wav);
    registry.add(kPlaybackOutputEntry);

    sxtest::TempDir dir;
    const std::string input = dir.file("in.wav");
    sxtest::makeTone(input, 44100, 2, 16, 2.0);
    const std::vector<uint8_t> data = sxtest::readWave(input).data;
    sxtest::Request playback;
    playback.outputType = SX_OUTPUT_PLAYBACK;

    struct Case {
        const char* what;
        bool outputOpens;
        HRESULT lastError;
    };
    for (const Case& c :
         {Case{"no output", false, SX_W_NO_SOUND_OUTPUT}, Case{"an output", true, S_OK}}) {
        SCOPED_TRACE(c.what);
        sxtest::FakeAudioOutput output;
        if (c.outputOpens) {
            output.runFree();
        } else {
            output.refuseOpens();
        }
        CountingWavSource::produced = 0;
        EXPECT_EQ(sxtest::convertWith(registry, input, dir.file("unused.wav"), playback), 0);
        EXPECT_EQ(lastError(), c.lastError);
        EXPECT_EQ(output.count(&sxtest::FakeAudioOutput::Counts::opens), 1);
        if (c.outputOpens) {
            EXPECT_GT(CountingWavSource::produced, 1);
            EXPECT_TRUE(output.played() == data);
        } else {
            EXPECT_EQ(CountingWavSource::produced, 0);
            EXPECT_EQ(output.playedBytes(), 0u);
        }
    }
}

}  // namespace
