// The job exports convert as SXConvertFile does, refuse what they cannot do
// with a code, and leave the host's record as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conversion.h"
#include "sxconvert.h"
#include "test_support.h"

namespace {

// The Windows code E_INVALIDARG. It does not fit a positive int32_t, hence the cast: as a signed
// number it is -2147024809.
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);

// Takes the defaults of the type, then lets adjust change single fields. adjust is a plain
// function pointer, so the lambdas in the table below cannot capture anything.
sxtest::Request request(uint16_t type, void (*adjust)(sxtest::Request&) = nullptr) {
    sxtest::Request r = sxtest::requestFor(type);
    if (adjust != nullptr) {
        adjust(r);
    }
    return r;
}

// input and output are file name extensions; input also tells makeInput which kind of file to
// produce.
struct Pair {
    const char* input;
    const char* output;
    sxtest::Request request;
};

// The rows vary rate, channels, width, bitrate and flags, so that a field lost on the way through
// a job shows up as a different output. For an MP3 output channels is an MPEG channel mode: the 3
// in the Ogg to MP3 row asks for mono, not for three channels.
const Pair kPairs[] = {
    {"wav", "wav",
     request(SX_OUTPUT_WAV,
             [](sxtest::Request& r) {
                 r.rate = 22050;
                 r.channels = 1;
             })},
    {"wav", "wav", request(SX_OUTPUT_WAV_FLOAT, [](sxtest::Request& r) { r.bits = 32; })},
    {"wav", "mp3",
     request(SX_OUTPUT_MP3,
             [](sxtest::Request& r) {
                 r.vbr = true;
                 r.vbrMin = 64;
                 r.vbrMax = 192;
                 r.vbrQuality = 4;
             })},
    {"wav", "ogg", request(SX_OUTPUT_OGG, [](sxtest::Request& r) { r.bitrate = 96000; })},
    {"wav", "ape", request(SX_OUTPUT_APE)},
    {"wav", "wma", request(SX_OUTPUT_WMA)},
    {"mp3", "wav", request(SX_OUTPUT_WAV, [](sxtest::Request& r) { r.channels = 0; })},
    {"mp3", "ogg", request(SX_OUTPUT_OGG, [](sxtest::Request& r) { r.rate = 32000; })},
    {"ogg", "mp3", request(SX_OUTPUT_MP3, [](sxtest::Request& r) { r.channels = 3; })},
    {"ogg", "ape", request(SX_OUTPUT_APE, [](sxtest::Request& r) { r.channels = 1; })},
    {"wma", "wav", request(SX_OUTPUT_WAV)},
    {"wma", "ogg", request(SX_OUTPUT_OGG)},
    {"ape", "wav", request(SX_OUTPUT_WAV, [](sxtest::Request& r) { r.rate = 48000; })},
    {"ape", "mp3", request(SX_OUTPUT_MP3, [](sxtest::Request& r) { r.flags = CopyTags; })},
};

// Runs the request as a job; *host receives the record as the job left it.
int32_t runJob(const std::string& input, const std::string& output, const sxtest::Request& r,
               ConvertParams* host, int32_t* lastError) {
    const std::u16string in = sxtest::u16(input);
    const std::u16string out = sxtest::u16(output);
    const std::u16string encoders = sxtest::u16(sxtest::libDir() + "/");
    *host = sxtest::paramsFor(r, in, out);
    // A refused job gives -99, which the caller's check for 0 turns into a failure. The names and
    // the encoder folder are locals of this function and outlive the job, which is freed before
    // the return.
    SXJob* job = SXJobCreate(host, encoders.c_str());
    if (job == nullptr) {
        return -99;
    }
    // The thread of calls matters here: the last error is read straight after the run, before
    // SXJobFree, which may reset it.
    const int32_t result = SXJobRun(job);
    *lastError = SXGetLastError();
    EXPECT_EQ(SXJobLastError(job), *lastError);
    EXPECT_EQ(SXJobFree(job), 0);
    return result;
}

TEST(ConversionJobs, SameOutputsAsConvertFile) {
    sxtest::TempDir dir;
    // The index goes into the output names because extensions repeat: rows 0 and 1 are both WAV to
    // WAV and write call0.wav, job0.wav, call1.wav and job1.wav.
    for (size_t i = 0; i < std::size(kPairs); ++i) {
        const Pair& p = kPairs[i];
        SCOPED_TRACE(std::to_string(i) + ": " + p.input + " to " + p.output);
        const std::string input = dir.file(std::string("in.") + p.input);
        // One input of each type serves all its rows; in.wav is made for row 0 and reused by the
        // next five.
        if (!sxtest::exists(input)) {
            ASSERT_EQ(sxtest::makeInput(dir, "in", p.input, 1.5), input);
        }
        const std::string byCall = dir.file("call" + std::to_string(i) + "." + p.output);
        const std::string byJob = dir.file("job" + std::to_string(i) + "." + p.output);
        ASSERT_EQ(sxtest::convert(input, byCall, p.request), 0);
        // Has to be saved before runJob, whose own calls replace the last error.
        const int32_t callError = SXGetLastError();
        ConvertParams host{};
        int32_t jobError = -99;
        ASSERT_EQ(runJob(input, byJob, p.request, &host, &jobError), 0);
        EXPECT_EQ(jobError, callError);
        EXPECT_TRUE(sxtest::sameOutput(byJob, byCall));
        // The job converts from its own copy: the host's record is as it was.
        const std::u16string in = sxtest::u16(input);
        const std::u16string out = sxtest::u16(byJob);
        // Built again from the same request, this is what the host's record held before the run.
        // The comparison is byte for byte and covers the format part only.
        const ConvertParams before = sxtest::paramsFor(p.request, in, out);
        EXPECT_EQ(std::memcmp(&host.format, &before.format, sizeof before.format), 0);
    }
}

TEST(ConversionJobs, MisuseIsRefusedWithACode) {
    EXPECT_EQ(SXJobCreate(nullptr, nullptr), nullptr);
    EXPECT_EQ(SXGetLastError(), kInvalidArgument);
    // An all-zero record names neither input nor output, so it is refused with the same code as a
    // null one.
    ConvertParams noNames{};
    EXPECT_EQ(SXJobCreate(&noNames, nullptr), nullptr);
    EXPECT_EQ(SXGetLastError(), kInvalidArgument);

    // The calls run while the array is being initialised, in the order written, since a braced
    // list is evaluated from left to right. The loop afterwards only compares the stored results.
    const struct {
        const char* call;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"SXJobRun", SXJobRun(nullptr), -1},
        {"SXJobStatus", static_cast<int32_t>(SXJobStatus(nullptr)), 0},
        {"SXJobPause", SXJobPause(nullptr), -1},
        {"SXJobCancel", SXJobCancel(nullptr, 1), -1},
        {"SXJobLastError", SXJobLastError(nullptr), kInvalidArgument},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.call;
    }
    EXPECT_EQ(SXGetLastError(), kInvalidArgument);
    // Freeing null is allowed and counts as a success: it returns 0 and replaces the invalid
    // argument code, still set on the line before, with 0.
    EXPECT_EQ(SXJobFree(nullptr), 0);
    EXPECT_EQ(SXGetLastError(), 0);
}

TEST(ConversionJobs, CancelledBeforeItRunsTouchesNoFile) {
    sxtest::TempDir dir;
    const std::string input = sxtest::makeInput(dir, "in", "wav", 1.0);
    const std::string output = dir.file("out.ogg");
    // An output that already exists shows both that the cancelled job does not create a file and
    // that it does not truncate one.
    sxtest::writeFile(output, std::string("old output"));
    const std::u16string in = sxtest::u16(input);
    const std::u16string out = sxtest::u16(output);
    const ConvertParams params = sxtest::paramsFor(sxtest::requestFor(SX_OUTPUT_OGG), in, out);
    SXJob* job = SXJobCreate(&params, nullptr);
    ASSERT_NE(job, nullptr);
    // Pausing first checks that a paused job does not hold up a cancelled one: SXJobRun below must
    // return instead of waiting to be resumed.
    EXPECT_EQ(SXJobPause(job), 1);
    // The second argument becomes the result of the run: cancelling with 2 makes SXJobRun return
    // 2, while the job's last error stays 0, as a cancellation is not an error.
    EXPECT_EQ(SXJobCancel(job, 2), 0);
    EXPECT_EQ(SXJobRun(job), 2);
    EXPECT_EQ(SXJobLastError(job), 0);
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "out.ogg"}));
    const std::string old = "old output";
    EXPECT_EQ(sxtest::readFile(output), std::vector<uint8_t>(old.begin(), old.end()));
    EXPECT_EQ(SXJobFree(job), 0);
}

}  // namespace
