// The Windows Media input stage with its reader thread: the run's outcome
// for each kind of file, and pause, cancel and progress from other threads
// while a conversion runs.
#include "formats/wma/wma_input_stage.h"
#include "formats/formats.h"
#include "formats/wav/wav_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "collect_stage.h"
#include "convert/conversion_job.h"
#include "convert/convert_file.h"
#include "test_support.h"
#include "wma_fixture.h"

namespace {

using namespace std::chrono_literals;
using sxtest::TempDir;

using sxtest::eventually;

// Bytes of 16-bit PCM ffmpeg decodes with every frame but the decoder's first.
size_t expectedBytes(const TempDir& dir, const std::string& wma, size_t leadInFrames = 2048) {
    const std::string raw = dir.file("expected.raw");
    sxtest::mustRun("ffmpeg -v error -y -flags2 +skip_manual -i " + sxtest::quote(wma) +
                    " -f s16le " + sxtest::quote(raw));
    // One stereo 16-bit sample frame is four bytes, so the default lead-in takes 2048 * 4 = 8192
    // bytes off ffmpeg's total. The factor only fits stereo files.
    return sxtest::fileSize(raw) - leadInFrames * 4;
}

HRESULT openStage(const std::string& path, sxtest::CollectStage& next) {
    WmaInputStage stage;
    return stage.open(nullptr, nullptr, kDefaultBufferSize, DualString(sxtest::u16(path)),
                      DualString(), 0, &next, 0);
}

TEST(WmaInputStage, OutcomeByFile) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 1.0);
    const std::vector<uint8_t> bytes = sxtest::readFile(wma);
    sxtest::writeFile(dir.file("cut.wma"),
                      std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    sxtest::writeFile(dir.file("garbage.wma"), std::string(5000, 'x'));
    sxtest::makeVideoFirstAsf(dir.file("video.wma"));
    sxtest::makeAacInAsf(dir.file("aac.wma"));
    struct Case {
        const char* name;
        HRESULT result;
        bool audio;
    };
    for (const Case& c :
         {Case{"tone.wma", S_OK, true}, Case{"cut.wma", S_OK, true},
          Case{"missing.wma", NS_E_FILE_NOT_FOUND, false},
          Case{"garbage.wma", NS_E_INVALID_DATA, false}, Case{"video.wma", hr(0x8000FFFF), false},
          Case{"aac.wma", NS_E_INVALID_INPUT_FORMAT, false}}) {
        SCOPED_TRACE(c.name);
        // A fresh collector for each file; otherwise the audio of an earlier one would make a
        // refused file look as if it had given some.
        sxtest::CollectStage next;
        EXPECT_EQ(openStage(dir.file(c.name), next), c.result);
        EXPECT_EQ(!next.bytes.empty(), c.audio);
    }
    // Everything the decoder gives, the bytes held for a block included.
    sxtest::CollectStage next;
    // Unless the total is a multiple of 3000, the last block stays partly filled, so the sum only
    // matches when that rest is passed on at the end.
    next.blockSize = 3000;
    ASSERT_EQ(openStage(wma, next), S_OK);
    EXPECT_EQ(next.bytes.size(), expectedBytes(dir, wma));
}

// The output of the conversions below: counts what arrives, slowly enough
// that a conversion lasts a while.
std::atomic<size_t> arrived{0};
// What GetFileStatus said at each arrival: the last value, and whether it
// ever went back.
std::atomic<uint32_t> positionSeen{0};
std::atomic<bool> positionWentBack{false};

// transform() runs during the conversion while the test thread reads the counters, so they have to
// be atomic.
class SlowOutput : public Stage {
  public:
    HRESULT transform(PcmBuffer& input, PcmBuffer&) override {
        const uint32_t now = ConversionJob::currentPosition();
        // exchange() stores the new position and returns the one before: 500 followed by 480 sets
        // the flag, 500 followed by 500 does not.
        if (now < positionSeen.exchange(now)) {
            positionWentBack = true;
        }
        arrived += input.size();
        input.clear();
        std::this_thread::sleep_for(1ms);
        return S_OK;
    }
};

std::unique_ptr<Stage> makeSlowOutput(const ConvertParams&, const StageSettings&) {
    return std::make_unique<SlowOutput>();
}

// A probe that waits for the test before it looks at the file.
std::atomic<bool> probeEntered{false};
std::atomic<bool> probeRelease{true};

// probeEntered tells the test that the job is running but has not got past the probe. The probe
// then polls until probeRelease is set and answers as the real one does.
std::optional<FormatRecord> waitingProbe(const DualString& name) {
    probeEntered = true;
    while (!probeRelease) {
        std::this_thread::sleep_for(1ms);
    }
    return probeWmaInput(name);
}

class WmaConversion : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        suiteDir = new TempDir();
        wma = new std::string(sxtest::makeWma(suiteDir->file("long.wma"), 20.0));
    }
    static void TearDownTestSuite() {
        delete wma;
        wma = nullptr;
        delete suiteDir;
        suiteDir = nullptr;
    }

    // The counters and flags are globals that outlive a test, so they are set afresh here.
    // probeRelease starts true: only a test that clears it before start() holds the probe.
    void SetUp() override {
        arrived = 0;
        positionSeen = 0;
        positionWentBack = false;
        probeEntered = false;
        probeRelease = true;
        // Both entries are copies with one function swapped, added to this fixture's own registry.
        // The tests depend on them being chosen ahead of the built-in ones.
        InputEntry input = kWmaInputEntry;
        input.probe = waitingProbe;
        registry.add(input);
        OutputEntry output = kWavOutputEntry;
        output.makeStage = makeSlowOutput;
        registry.add(output);
        wideInput = sxtest::u16(*wma);
        wideOutput = sxtest::u16(dir.file("out.wav"));
        // params keeps bare pointers into wideInput and wideOutput, so both strings must stay
        // unchanged until the worker has been joined.
        params.inputName = wideInput.c_str();
        params.outputName = wideOutput.c_str();
        params.format.outputType = SX_OUTPUT_WAV;
        params.format.nSamplesPerSec = 44100;
        params.format.nChannels = 2;
    }

    void start() {
        worker = std::thread([this] { result = convertFile(&params, nullptr, registry); });
    }
    // join() has to come first: it makes the worker's write to result visible here, which is why
    // result needs no atomic. Call this once for each start().
    int32_t finish() {
        worker.join();
        return result;
    }
    // Waits until the position has not moved for 100 ms; returns it.
    static uint32_t settled() {
        uint32_t before = ConversionJob::currentPosition();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(100ms);
            const uint32_t now = ConversionJob::currentPosition();
            if (now == before) {
                return now;
            }
            before = now;
        }
        // Still moving after 50 rounds, about 5 s: the caller gets the last value, and its
        // comparison with a later position then shows the movement.
        return before;
    }

    static inline TempDir* suiteDir = nullptr;
    static inline std::string* wma = nullptr;
    TempDir dir;
    TypeRegistry registry = builtinTypes();
    std::u16string wideInput;
    std::u16string wideOutput;
    ConvertParams params{};
    std::thread worker;
    int32_t result = -99;
};

TEST_F(WmaConversion, PositionFollowsTheSamplesToTheEnd) {
    start();
    EXPECT_EQ(finish(), 0);
    EXPECT_FALSE(positionWentBack.load());
    // At the last arrival: the last sample's time, within its own length
    // (46 ms) of the end of the 20 s.
    EXPECT_GE(positionSeen.load(), 19900u);
    // Positions are in milliseconds. The last block should begin near 20000 - 46 = 19954, so the
    // lower bound leaves about 50 ms below that and the upper one 50 ms above the end.
    EXPECT_LE(positionSeen.load(), 20050u);
    EXPECT_EQ(arrived.load(), expectedBytes(*suiteDir, *wma));
}

TEST_F(WmaConversion, PauseTwicePausesAndResumesTheReader) {
    start();
    ASSERT_TRUE(eventually([] { return ConversionJob::currentPosition() > 500; }));
    EXPECT_EQ(ConversionJob::togglePause(), 1);
    // Samples already on their way may still arrive after the pause, so the values to compare are
    // taken only once the position rests.
    const uint32_t stopped = settled();
    const size_t bytes = arrived.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ConversionJob::currentPosition(), stopped);
    EXPECT_EQ(arrived.load(), bytes);
    // A finished conversion would stand still as well; a position below 19 s shows that there was
    // input left to hold back.
    EXPECT_LT(stopped, 19000u);

    EXPECT_EQ(ConversionJob::togglePause(), 0);
    EXPECT_TRUE(eventually([&] { return ConversionJob::currentPosition() > stopped; }));
    EXPECT_EQ(finish(), 0);
    // The full count shows that the pause neither lost nor repeated samples.
    EXPECT_EQ(arrived.load(), expectedBytes(*suiteDir, *wma));
}

TEST_F(WmaConversion, CancelInTheMiddleEndsTheJobWithinASecond) {
    start();
    ASSERT_TRUE(eventually([] { return ConversionJob::currentPosition() > 500; }));
    const auto cancelledAt = std::chrono::steady_clock::now();
    ConversionJob::cancel(1);
    // The number given to cancel() comes back as the result of convertFile: 1 here, 2 in the next
    // test.
    EXPECT_EQ(finish(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);
    EXPECT_LT(arrived.load(), expectedBytes(*suiteDir, *wma));
}

TEST_F(WmaConversion, CancelWhilePausedEndsTheJob) {
    start();
    ASSERT_TRUE(eventually([] { return ConversionJob::currentPosition() > 500; }));
    EXPECT_EQ(ConversionJob::togglePause(), 1);
    // Lets the chain come to rest first, so that the cancel has to end a job that is standing
    // still.
    settled();
    const auto cancelledAt = std::chrono::steady_clock::now();
    ConversionJob::cancel(2);
    EXPECT_EQ(finish(), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);
}

TEST_F(WmaConversion, PauseBeforeTheReaderExistsHoldsTheStart) {
    // Must be cleared before start(), or the job could run past the probe before the pause is set.
    probeRelease = false;
    start();
    ASSERT_TRUE(eventually([] { return probeEntered.load(); }));
    EXPECT_EQ(ConversionJob::togglePause(), 1);
    probeRelease = true;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(arrived.load(), 0u);
    EXPECT_EQ(ConversionJob::currentPosition(), 0u);
    EXPECT_EQ(ConversionJob::togglePause(), 0);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(arrived.load(), expectedBytes(*suiteDir, *wma));
}

TEST_F(WmaConversion, CancelBeforeTheReaderExistsEndsTheJob) {
    probeRelease = false;
    start();
    ASSERT_TRUE(eventually([] { return probeEntered.load(); }));
    // Given while the job is held in the probe, so the request has to last until the reader would
    // start, and no sample may arrive.
    ConversionJob::cancel(1);
    probeRelease = true;
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(arrived.load(), 0u);
}

}  // namespace
