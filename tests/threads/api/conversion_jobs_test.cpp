// Conversions at once in one process through the job exports, of every input
// type: each paused before it runs, then resumed, one cancelled while paused.
// Each gives SXConvertFile's bytes for its request, its own result and its
// own last error.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion.h"
#include "sxconvert.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using sxtest::eventually;

struct JobCase {
    const char* input;   // the input's type, by its suffix
    const char* output;  // the output's suffix
    uint16_t type;
};

// The index also names a job's folder and reference. Inputs repeat (jobs 0 and 5 both read
// in.wav), so some jobs read one source file at the same time.
const JobCase kJobs[] = {
    {"wav", "ogg", SX_OUTPUT_OGG}, {"mp3", "wav", SX_OUTPUT_WAV}, {"ogg", "mp3", SX_OUTPUT_MP3},
    {"wma", "ape", SX_OUTPUT_APE}, {"ape", "ogg", SX_OUTPUT_OGG}, {"wav", "wma", SX_OUTPUT_WMA},
    {"mp3", "mp3", SX_OUTPUT_MP3}, {"ogg", "wav", SX_OUTPUT_WAV},
};
// Index into kJobs, here the ogg to wav job; it must stay below the table's size, or no job would
// be set up for cancelling.
constexpr size_t kCancelled = 7;
// The value does not fit a positive int32_t; the cast makes it -2147024809, the form in which
// SXGetLastError returns it.
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);

// One job with the thread that runs it. The thread writes result and threadError, and the test
// reads them only after join, so they need no lock. -99 is none of the results the test expects.
struct Running {
    SXJob* job = nullptr;
    std::string folder;
    std::string output;
    std::string reference;
    std::thread thread;
    int32_t result = -99;
    int32_t threadError = -99;  // SXGetLastError on the job's thread
};

// The jobs of kJobs are paused before their threads start, so none can finish while the checks on
// running jobs are made. Only then is one cancelled and the others let go.
TEST(ConversionJobs, EightAtOnceEachPausedResumedOneCancelled) {
    sxtest::TempDir dir;
    const std::u16string encoders = sxtest::u16(sxtest::libDir() + "/");
    // Sized once, with one more entry for the failing job: the threads keep references to the
    // entries, which a later reallocation would leave dangling.
    std::vector<Running> jobs(std::size(kJobs) + 1);
    for (size_t i = 0; i < std::size(kJobs); ++i) {
        const JobCase& c = kJobs[i];
        Running& r = jobs[i];
        const std::string input = dir.file(std::string("in.") + c.input);
        if (!sxtest::exists(input)) {
            ASSERT_EQ(sxtest::makeInput(dir, "in", c.input, 4.0), input);
        }
        r.reference = dir.file("reference" + std::to_string(i) + "." + c.output);
        // Made by the one-call conversion before any job runs, so it is the yardstick for the
        // bytes a job writes beside others.
        ASSERT_EQ(sxtest::convert(input, r.reference, sxtest::requestFor(c.type)), 0) << i;
        // The temporary file has the same name for every job, so a folder each keeps them apart
        // and lets the end of the test count what is left.
        r.folder = dir.file("job" + std::to_string(i));
        std::filesystem::create_directory(r.folder);
        r.output = r.folder + "/out." + c.output;
        sxtest::Request request = sxtest::requestFor(c.type);
        if (i == kCancelled) {
            request.flags = DiscardCancelled;
            sxtest::writeFile(r.output, std::string("old output"));
        }
        // The job keeps copies: the names and the record go before it runs.
        std::u16string in = sxtest::u16(input);
        std::u16string out = sxtest::u16(r.output);
        ConvertParams params = sxtest::paramsFor(request, in, out);
        r.job = SXJobCreate(&params, encoders.c_str());
        ASSERT_NE(r.job, nullptr);
        std::fill(in.begin(), in.end(), u'x');
        std::fill(out.begin(), out.end(), u'x');
        params = ConvertParams{};
        // The call toggles: 1 says the job is now paused, and the second call further down returns
        // 0 as it lets the job go on.
        EXPECT_EQ(SXJobPause(r.job), 1);
    }
    // A ninth job fails: its input is missing.
    Running& failing = jobs.back();
    {
        const std::u16string in = sxtest::u16(dir.file("missing.wav"));
        failing.folder = dir.file("failing");
        std::filesystem::create_directory(failing.folder);
        failing.output = failing.folder + "/out.ogg";
        const std::u16string out = sxtest::u16(failing.output);
        const ConvertParams params = sxtest::paramsFor(sxtest::requestFor(SX_OUTPUT_OGG), in, out);
        // This job is not paused, so it can fail while the others are held, and its error must not
        // reach them.
        failing.job = SXJobCreate(&params, nullptr);
        ASSERT_NE(failing.job, nullptr);
    }

    for (Running& r : jobs) {
        r.thread = std::thread([&r] {
            r.result = SXJobRun(r.job);
            // Has to be asked on this thread, as the last error belongs to the thread that made
            // the call.
            r.threadError = SXGetLastError();
        });
    }
    for (size_t i = 0; i < std::size(kJobs); ++i) {
        Running& r = jobs[i];
        SCOPED_TRACE(i);
        // Running, and writing its temporary file.
        ASSERT_TRUE(eventually([&] { return sxtest::exists(r.folder + "/__temp__.wav"); }));
        // Neither a second run nor a free touches a running job.
        EXPECT_EQ(SXJobRun(r.job), -1);
        EXPECT_EQ(SXGetLastError(), SX_E_JOB_RUNNING);
        EXPECT_EQ(SXJobFree(r.job), -1);
        EXPECT_EQ(SXGetLastError(), SX_E_JOB_RUNNING);
    }
    // Paused, no job moves on.
    std::vector<uint32_t> at;
    // The statuses are all taken before one shared sleep, so 100 ms serves for the eight jobs
    // together.
    for (size_t i = 0; i < std::size(kJobs); ++i) {
        at.push_back(SXJobStatus(jobs[i].job));
    }
    std::this_thread::sleep_for(100ms);
    for (size_t i = 0; i < std::size(kJobs); ++i) {
        EXPECT_EQ(SXJobStatus(jobs[i].job), at[i]) << i;
    }
    // The exports of SXConvertFile's conversion see none of the jobs.
    EXPECT_EQ(GetFileStatus(), 0u);
    EXPECT_EQ(Pause(), 0);
    // Nothing is checked at once: had this reached a job, its result below would be 3 instead of
    // 0, or 1 for the cancelled one.
    Cancel(3);
    // Cancelled while still paused and left out of the loop below: the cancel alone must end the
    // wait, or the join would hang.
    EXPECT_EQ(SXJobCancel(jobs[kCancelled].job, 1), 0);
    for (size_t i = 0; i < std::size(kJobs); ++i) {
        if (i != kCancelled) {
            EXPECT_EQ(SXJobPause(jobs[i].job), 0) << i;
        }
    }
    for (Running& r : jobs) {
        r.thread.join();
    }

    for (size_t i = 0; i < std::size(kJobs); ++i) {
        const Running& r = jobs[i];
        SCOPED_TRACE(i);
        if (i == kCancelled) {
            EXPECT_EQ(r.result, 1);
            // DiscardCancelled: the old output stays.
            const std::string old = "old output";
            EXPECT_EQ(sxtest::readFile(r.output), std::vector<uint8_t>(old.begin(), old.end()));
        } else {
            EXPECT_EQ(r.result, 0);
            EXPECT_TRUE(sxtest::sameOutput(r.output, r.reference)) << r.output;
        }
        // Holds for the cancelled job too: a cancel gives a result of its own but sets no error.
        EXPECT_EQ(r.threadError, 0);
        EXPECT_EQ(SXJobLastError(r.job), 0);
        // The one file is the output, or the old output for the cancelled job; the temporary file
        // is gone.
        EXPECT_EQ(sxtest::listDir(r.folder).size(), 1u);
    }
    EXPECT_EQ(failing.result, -1);
    EXPECT_LT(failing.threadError, 0);
    EXPECT_EQ(SXJobLastError(failing.job), failing.threadError);
    EXPECT_TRUE(sxtest::listDir(failing.folder).empty());

    // A finished job stays refused for a second run until it is freed. The free must then succeed
    // and clear the error that the refused run left on this thread.
    for (Running& r : jobs) {
        EXPECT_EQ(SXJobRun(r.job), -1);
        EXPECT_EQ(SXGetLastError(), SX_E_JOB_DONE);
        EXPECT_EQ(SXJobFree(r.job), 0);
        EXPECT_EQ(SXGetLastError(), 0);
    }
}

TEST(ConversionJobs, LastErrorIsEachThreadsOwn) {
    sxtest::TempDir dir;
    const std::u16string in = sxtest::u16(dir.file("missing.wav"));
    const std::u16string out = sxtest::u16(dir.file("out.ogg"));
    // Makes both failures happen before either thread reads its error. With one error shared by
    // the process, both would then read the same value and a check below would fail.
    std::barrier bothSet(2);
    int32_t seen[2] = {-99, -99};
    std::thread converting([&] {
        ConvertParams params = sxtest::paramsFor(sxtest::requestFor(SX_OUTPUT_OGG), in, out);
        EXPECT_EQ(SXConvertFile(&params, nullptr), -1);
        bothSet.arrive_and_wait();
        seen[0] = SXGetLastError();
    });
    std::thread refused([&] {
        EXPECT_EQ(SXJobRun(nullptr), -1);
        bothSet.arrive_and_wait();
        seen[1] = SXGetLastError();
    });
    converting.join();
    refused.join();
    EXPECT_LT(seen[0], 0);
    // The missing file must give another code than the null job, or the two threads could not be
    // told apart.
    EXPECT_NE(seen[0], kInvalidArgument);
    EXPECT_EQ(seen[1], kInvalidArgument);
}

}  // namespace
