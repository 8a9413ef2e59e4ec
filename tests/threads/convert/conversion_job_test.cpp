// Control of a running conversion from another thread: progress, pause and
// cancel on a slow test source.
#include "convert/conversion_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "convert/convert_file.h"
#include "test_stages.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using sxtest::eventually;
using teststages::script;

// Runs convertFile on a worker thread while the test's own thread steers it through
// ConversionJob's static calls. A test that calls start must also call finish: destroying a
// std::thread that was not joined ends the process.
class ConversionJobThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        // The script lives outside the fixture, so settings and counters of an earlier test would
        // otherwise carry over.
        teststages::resetScript();
        // 60 s of CD audio in reads of 10240 bytes (58 ms each), 2 ms per read.
        script().sourceBytes = 176400 * 60;
        script().readDelay = 2ms;
        wideInput = sxtest::u16(dir.file("in.wav"));
        wideOutput = sxtest::u16(dir.file("out.ogg"));
        // params only points at the fixture's strings, so they must stay unchanged while the
        // worker runs.
        params.inputName = wideInput.c_str();
        params.outputName = wideOutput.c_str();
        params.format.outputType = SX_OUTPUT_OGG;
        params.format.nSamplesPerSec = 44100;
    }

    void start() {
        worker = std::thread([this] { result = convertFile(&params, nullptr, registry); });
    }

    // The join comes before result is read, as the worker writes it without a lock.
    int32_t finish() {
        worker.join();
        return result;
    }

    sxtest::TempDir dir;
    TypeRegistry registry = teststages::testRegistry();
    std::u16string wideInput;
    std::u16string wideOutput;
    ConvertParams params{};
    std::thread worker;
    int32_t result = -99;
};

// Toggling twice shows that a pause without a job is not remembered: both calls return 0 where a
// running job would give 1, then 0.
TEST_F(ConversionJobThreads, NoJob) {
    EXPECT_EQ(ConversionJob::currentPosition(), 0u);
    EXPECT_EQ(ConversionJob::togglePause(), 0);
    EXPECT_EQ(ConversionJob::togglePause(), 0);
    ConversionJob::cancel(1);
    EXPECT_EQ(ConversionJob::currentPosition(), 0u);
}

TEST_F(ConversionJobThreads, PauseStopsProgressAndResumes) {
    start();
    ASSERT_TRUE(eventually([] { return ConversionJob::currentPosition() > 100; }));
    EXPECT_EQ(ConversionJob::togglePause(), 1);
    const int readsAtPause = script().reads.load();
    // The read under way may finish; then the source waits.
    std::this_thread::sleep_for(200ms);
    // Taken after the sleep, so that a read under way at the pause is already counted and the
    // position can be compared exactly.
    const uint32_t stopped = ConversionJob::currentPosition();
    EXPECT_LE(script().reads.load(), readsAtPause + 1);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(ConversionJob::currentPosition(), stopped);

    EXPECT_EQ(ConversionJob::togglePause(), 0);
    EXPECT_TRUE(eventually([&] { return ConversionJob::currentPosition() > stopped; }));
    // Ends the test without waiting for the rest of the 60 s source; the number given to cancel
    // comes back as the conversion's result.
    ConversionJob::cancel(1);
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(ConversionJob::currentPosition(), 0u);
}

TEST_F(ConversionJobThreads, CancelWhilePausedEndsTheWait) {
    start();
    ASSERT_TRUE(eventually([] { return ConversionJob::currentPosition() > 100; }));
    EXPECT_EQ(ConversionJob::togglePause(), 1);
    std::this_thread::sleep_for(100ms);
    const int readsBefore = script().reads.load();
    const auto cancelledAt = std::chrono::steady_clock::now();
    // 2 instead of the 1 used elsewhere shows that the caller's own number is passed through.
    ConversionJob::cancel(2);
    EXPECT_EQ(finish(), 2);
    const auto took = std::chrono::steady_clock::now() - cancelledAt;
    // One 50 ms wait and one more read at most; the bound only catches a
    // source that went on reading.
    EXPECT_LE(script().reads.load(), readsBefore + 1);
    EXPECT_LT(took, 2s);
    // The flags are zero, without DiscardCancelled, so the output stays after a cancel.
    EXPECT_TRUE(sxtest::exists(dir.file("out.ogg")));
}

TEST_F(ConversionJobThreads, StatusBeforeTheStagesAndAfterTheReturn) {
    // Set before start: the worker then waits in the probe until probeRelease, which holds the job
    // at a point where it exists but has no stages.
    script().probeWaits = true;
    start();
    ASSERT_TRUE(eventually([] { return script().probeEntered.load(); }));
    // The job exists, its slots are empty.
    EXPECT_EQ(ConversionJob::currentPosition(), 0u);
    EXPECT_EQ(ConversionJob::togglePause(), 1);
    // The second toggle takes the pause back; left paused, the conversion would never reach
    // finish.
    EXPECT_EQ(ConversionJob::togglePause(), 0);
    // Shortened while the worker is still held in the probe: 176400 bytes take 18 reads, so the
    // conversion can run to its end quickly.
    script().sourceBytes = 176400;
    script().probeRelease = true;
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(ConversionJob::currentPosition(), 0u);
    EXPECT_EQ(ConversionJob::togglePause(), 0);
    EXPECT_EQ(sxtest::fileSize(dir.file("out.ogg")), 176400u);
}

TEST_F(ConversionJobThreads, PauseBeforeTheStagesHoldsForThem) {
    script().probeWaits = true;
    start();
    ASSERT_TRUE(eventually([] { return script().probeEntered.load(); }));
    EXPECT_EQ(ConversionJob::togglePause(), 1);
    script().probeRelease = true;
    // Waiting for the opened source first gives the zero below its meaning: the source was there
    // and could have read, but the earlier pause held it.
    ASSERT_TRUE(eventually([] { return script().sourceOpened.load(); }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(script().reads.load(), 0);
    EXPECT_EQ(ConversionJob::togglePause(), 0);
    ASSERT_TRUE(eventually([] { return script().reads.load() > 0; }));
    ConversionJob::cancel(1);
    EXPECT_EQ(finish(), 1);
}

TEST_F(ConversionJobThreads, CancelBeforeTheStagesHoldsForThem) {
    script().probeWaits = true;
    start();
    ASSERT_TRUE(eventually([] { return script().probeEntered.load(); }));
    ConversionJob::cancel(1);
    script().probeRelease = true;
    EXPECT_EQ(finish(), 1);
    // The source stopped at its first read.
    EXPECT_EQ(script().reads.load(), 1);
}

TEST_F(ConversionJobThreads, SecondConversionIsRefusedAtOnce) {
    start();
    ASSERT_TRUE(eventually([] { return ConversionJob::currentPosition() > 0; }));
    sxtest::TempDir other;
    const std::u16string in = sxtest::u16(other.file("x.wav"));
    const std::u16string out = sxtest::u16(other.file("y.ogg"));
    ConvertParams second{};
    second.inputName = in.c_str();
    second.outputName = out.c_str();
    second.format.outputType = SX_OUTPUT_OGG;
    // Starts as 0, the result of a success, so the check for -1 cannot pass by accident.
    int32_t secondResult = 0;
    // The missing x.wav is not what refuses this call, as the fixture's in.wav is never written
    // either and its conversions run.
    std::thread([&] { secondResult = convertFile(&second, nullptr, registry); }).join();
    EXPECT_EQ(secondResult, -1);
    // The refusal comes before any output or temporary file is made.
    EXPECT_TRUE(sxtest::listDir(other.path()).empty());
    // The running job is unaffected.
    const uint32_t now = ConversionJob::currentPosition();
    EXPECT_TRUE(eventually([&] { return ConversionJob::currentPosition() > now; }));
    ConversionJob::cancel(1);
    EXPECT_EQ(finish(), 1);
}

}  // namespace
