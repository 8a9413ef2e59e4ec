// A Pause or Cancel that reaches the job before its chain exists holds for the
// real stages of every input and output type: each probe below gives the
// control right after reading the input, before the stages are built.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "chain_conversion.h"
#include "convert/conversion_job.h"
#include "convert/run_job.h"
#include "formats/ape/ape_input_stage.h"
#include "formats/ape/ape_output_stage.h"
#include "formats/formats.h"
#include "formats/mp3/mp3_input_stage.h"
#include "formats/mp3/mp3_stage.h"
#include "formats/ogg/ogg_input_stage.h"
#include "formats/ogg/ogg_stage.h"
#include "formats/wav/wav_stage.h"
#include "formats/wma/wma_input_stage.h"
#include "test_support.h"

namespace {

using sxtest::quote;

// Long enough to tell a stopped conversion from a finished one: the test allows under 0.1 s of
// output from 3 s of input.
constexpr double kSeconds = 3.0;

enum class Early { Cancel, PauseThenCancel };

// The probe takes nothing but a name, so the test passes its choice through this global, set
// before the conversions it applies to.
Early early = Early::Cancel;
// The entries' own probes, indexed by input type. controllingRegistry fills it, so it must run
// before probeThenControl is called; each type must be below 6.
std::array<FormatProbe, 6> realProbes{};

// Stands in for every input's probe. It detects the type again to find the real probe, and gives
// the control only once that has returned, so the job gets the genuine record.
std::optional<FormatRecord> probeThenControl(const DualString& name) {
    std::optional<FormatRecord> record = realProbes[DetectInputType(name, builtinTypes())](name);
    if (early == Early::PauseThenCancel) {
        EXPECT_EQ(ConversionJob::togglePause(), 1);
    }
    // Given in both cases: after a pause, nothing else in the test would let the conversion end.
    ConversionJob::cancel(1);
    return record;
}

TypeRegistry controllingRegistry() {
    TypeRegistry registry = builtinTypes();
    for (const InputEntry* entry :
         {&kWavInputEntry, &kMp3InputEntry, &kWmaInputEntry, &kOggInputEntry, &kApeInputEntry}) {
        realProbes[entry->type] = entry->probe;
        // Only a copy gets the controlling probe. The shared entry keeps its own, which realProbes
        // and the plain registry in SetUp rely on.
        InputEntry wrapped = *entry;
        wrapped.probe = probeThenControl;
        registry.add(wrapped);
    }
    for (const OutputEntry* entry :
         {&kWavOutputEntry, &kMp3OutputEntry, &kOggOutputEntry, &kApeOutputEntry}) {
        registry.add(*entry);
    }
    return registry;
}

struct Output {
    const char* extension;
    sxtest::Request request;
};

sxtest::Request request(uint16_t type, uint32_t avgBytesPerSec = 0, uint32_t bitrate = 0) {
    sxtest::Request r;
    r.outputType = type;
    r.avgBytesPerSec = avgBytesPerSec;
    r.bitrate = bitrate;
    return r;
}

// SetUp takes the APE request by its index, 3, so the order matters.
const Output kOutputs[] = {
    {"wav", request(SX_OUTPUT_WAV)},
    {"mp3", request(SX_OUTPUT_MP3, 0, 128)},
    {"ogg", request(SX_OUTPUT_OGG, 4)},
    {"ape", request(SX_OUTPUT_APE, 2000)},
};

// Seconds of audio ffmpeg decodes from a file; 0 for one it cannot read.
double decodedSeconds(const std::string& file) {
    // Assumes 44.1 kHz 16-bit stereo, 4 bytes a frame: 529200 bytes / 4 / 44100 = 3 s.
    return std::stod(sxtest::run("ffmpeg -v quiet -i " + quote(file) + " -f s16le - | wc -c")) /
           4.0 / 44100.0;
}

class EarlyControl : public testing::Test {
  protected:
    void SetUp() override {
        sxtest::makeTone(dir.file("in.wav"), 44100, 2, 16, kSeconds);
        sxtest::mustRun("cd " + quote(dir.path()) +
                        " && lame --quiet -b 160 in.wav in.mp3 && oggenc -Q -q 4 -o in.ogg in.wav"
                        " && ffmpeg -v error -i in.wav -c:a wmav2 -b:a 128k in.wma");
        // The APE input is made by the library itself, with nothing cancelled.
        TypeRegistry plain = builtinTypes();
        plain.add(kWavInputEntry);
        plain.add(kWavOutputEntry);
        plain.add(kApeOutputEntry);
        ASSERT_EQ(convertWith(plain, "in.wav", "in.ape", kOutputs[3].request), 0);
        // An empty or short APE input would let the test pass without a real stop, so its length
        // is checked first.
        ASSERT_NEAR(decodedSeconds(dir.file("in.ape")), kSeconds, 0.001);
    }

    int32_t convertWith(const TypeRegistry& registry, const std::string& input,
                        const std::string& output, const sxtest::Request& r) {
        return sxtest::convertWith(registry, dir.file(input), dir.file(output), r);
    }

    sxtest::TempDir dir;
};

TEST_F(EarlyControl, HoldsForEverySourceAndOutput) {
    const TypeRegistry registry = controllingRegistry();
    // The listing every discarded conversion must leave unchanged, so neither an output nor a
    // temporary file may remain.
    const std::vector<std::string> inputs = sxtest::listDir(dir.path());
    for (const Early control : {Early::Cancel, Early::PauseThenCancel}) {
        early = control;
        for (const char* input : {"in.wav", "in.mp3", "in.wma", "in.ogg", "in.ape"}) {
            for (const Output& out : kOutputs) {
                const std::string kept = std::string("kept-") + input + "." + out.extension;
                SCOPED_TRACE(kept + (control == Early::Cancel ? ", cancel" : ", pause, cancel"));
                sxtest::Request r = out.request;
                r.flags = DiscardCancelled;
                EXPECT_EQ(convertWith(registry, input, "gone." + std::string(out.extension), r), 1);
                EXPECT_EQ(sxtest::listDir(dir.path()), inputs);

                // Kept, the output shows how far the conversion went.
                r.flags = 0;
                EXPECT_EQ(convertWith(registry, input, kept, r), 1);
                // 0.1 s is 17640 bytes of PCM. An output ffmpeg cannot read counts as 0 and passes
                // too.
                EXPECT_LT(decodedSeconds(dir.file(kept)), 0.1);
                // Brings the directory back to the listing the next round compares with.
                sxtest::mustRun("rm -f " + quote(dir.file(kept)));
            }
        }
    }
}

}  // namespace
