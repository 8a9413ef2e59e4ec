// Cancel in the middle of an APE conversion on several threads: the job ends
// as on one thread, with the same position, the same partial output (or none
// when it is discarded), and no thread of it left.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "chain_conversion.h"
#include "convert/conversion_job.h"
#include "convert/thread_count.h"
#include "formats/ape/ape_input_stage.h"
#include "formats/ape/ape_output_stage.h"
#include "formats/formats.h"
#include "formats/mp3/mp3_input_stage.h"
#include "formats/ogg/ogg_input_stage.h"
#include "formats/wav/wav_stage.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::TempDir;

// The handshake between the conversion and the thread that cancels it.
struct CancelPoint {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t afterBytes = 0;  // the output stage has taken this many
    bool reached = false;
    bool cancelled = false;
    uint32_t stageThreads = 0;  // the threads the stage was given
};

CancelPoint point;

// An output stage that, once it has taken afterBytes, waits until the job is
// cancelled from the other thread.
template <class Base>
class CancelAt : public Base {
  public:
    using Base::Base;
    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override {
        const uint64_t before = input.size();
        const HRESULT result = Base::transform(input, out);
        taken_ += before - input.size();
        if (taken_ >= point.afterBytes) {
            std::unique_lock<std::mutex> hold(point.lock);
            if (!point.reached) {
                point.reached = true;
                point.stageThreads = this->threads;
                point.changed.notify_all();
                point.changed.wait(hold, [] { return point.cancelled; });
            }
        }
        return result;
    }

  private:
    uint64_t taken_ = 0;
};

std::unique_ptr<Stage> makeCancellingApe(const ConvertParams& request, const StageSettings&) {
    return std::make_unique<CancelAt<ApeOutputStage>>(ApeOptions::fromRequest(request));
}

std::unique_ptr<Stage> makeCancellingWav(const ConvertParams& request, const StageSettings&) {
    return std::make_unique<CancelAt<WavStage>>(WavOptions::fromRequest(request));
}

// The entry with its rules and another stage.
OutputEntry withStage(OutputEntry entry, OutputStageFactory makeStage) {
    entry.makeStage = makeStage;
    return entry;
}

enum class Cancelling { None, Ape, Wav };

// WAV and APE in and out; the output stage of one type cancels.
TypeRegistry registry(Cancelling which) {
    TypeRegistry r = builtinTypes();
    r.add(kWavInputEntry);
    r.add(kApeInputEntry);
    r.add(kMp3InputEntry);
    r.add(kOggInputEntry);
    r.add(which == Cancelling::Ape ? withStage(kApeOutputEntry, makeCancellingApe)
                                   : kApeOutputEntry);
    r.add(which == Cancelling::Wav ? withStage(kWavOutputEntry, makeCancellingWav)
                                   : kWavOutputEntry);
    return r;
}

size_t threadsOfProcess() {
    size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (tasks != nullptr && readdir(tasks) != nullptr) {
        ++count;
    }
    if (tasks != nullptr) {
        closedir(tasks);
    }
    return count;
}

struct Outcome {
    int32_t result = 0;
    uint32_t positionMs = 0;  // GetFileStatus when the cancel came
    std::chrono::steady_clock::time_point cancelledAt;
    std::chrono::steady_clock::time_point ended;
    std::vector<std::string> files;
};

// Converts input to output on `threads` threads, cancelling once the output
// stage has taken afterBytes.
Outcome convertAndCancel(const TypeRegistry& types, const TempDir& dir, const std::string& input,
                         const std::string& output, sxtest::Request request, uint64_t afterBytes,
                         int32_t threads) {
    point.afterBytes = afterBytes;
    point.reached = false;
    point.cancelled = false;
    Outcome outcome;
    std::thread canceller([&outcome] {
        std::unique_lock<std::mutex> hold(point.lock);
        point.changed.wait(hold, [] { return point.reached; });
        outcome.positionMs = ConversionJob::currentPosition();
        outcome.cancelledAt = std::chrono::steady_clock::now();
        ConversionJob::cancel(1);
        point.cancelled = true;
        point.changed.notify_all();
    });
    EXPECT_TRUE(setThreadSetting(threads));
    outcome.result = sxtest::convertWith(types, input, output, request);
    outcome.ended = std::chrono::steady_clock::now();
    canceller.join();
    setThreadSetting(1);
    // 0 stands for every core.
    EXPECT_EQ(point.stageThreads, threads > 0 ? static_cast<uint32_t>(threads)
                                              : std::max(1u, std::thread::hardware_concurrency()));
    DIR* folder = opendir(dir.path().c_str());
    while (const dirent* entry = folder != nullptr ? readdir(folder) : nullptr) {
        if (entry->d_name[0] != '.') {
            outcome.files.push_back(entry->d_name);
        }
    }
    if (folder != nullptr) {
        closedir(folder);
    }
    std::sort(outcome.files.begin(), outcome.files.end());
    return outcome;
}

constexpr uint64_t kSecond = 44100 * 4;

// Cancels the conversion of input into outName at cancelAt on 1, 4 and all
// threads: the part kept is the same bytes and position on every count, a
// discarded one leaves only the input, and no thread is left behind.
void expectCancelsAsOnOneThread(const TypeRegistry& types, const TempDir& dir,
                                const std::string& input, const std::string& outName,
                                sxtest::Request request, uint64_t cancelAt) {
    const std::string inName = input.substr(input.find_last_of('/') + 1);
    // Counted after the one-thread run, once the threads a process starts
    // on first use (the sanitizer's, a library's) are there.
    size_t before = 0;
    std::vector<uint8_t> expected;
    uint32_t expectedPosition = 0;
    for (const int32_t threads : {1, 4, 0}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::string output = dir.file(outName);
        const Outcome kept =
            convertAndCancel(types, dir, input, output, request, cancelAt, threads);
        EXPECT_EQ(kept.result, 1);
        EXPECT_EQ(kept.files, (std::vector<std::string>{inName, outName}));
        if (threads == 1) {
            before = threadsOfProcess();
            expected = sxtest::readFile(output);
            expectedPosition = kept.positionMs;
            EXPECT_GT(expected.size(), 1000u);
            EXPECT_GT(expectedPosition, 0u);
        } else {
            EXPECT_EQ(threadsOfProcess(), before);
            EXPECT_EQ(sxtest::readFile(output), expected);
            EXPECT_EQ(kept.positionMs, expectedPosition);
        }
        std::remove(output.c_str());
    }

    request.flags = DiscardCancelled;
    const Outcome discarded =
        convertAndCancel(types, dir, input, dir.file("gone." + outName), request, cancelAt, 8);
    EXPECT_EQ(discarded.result, 1);
    EXPECT_EQ(discarded.files, std::vector<std::string>{inName});
    EXPECT_EQ(threadsOfProcess(), before);
}

TEST(ApeThreadsCancel, CompressingStopsAsOnOneThread) {
    TempDir dir;
    const std::string input = dir.file("in.wav");
    sxtest::makeTone(input, 44100, 2, 16, 20);
    sxtest::Request request;
    request.outputType = SX_OUTPUT_APE;
    request.avgBytesPerSec = 1000;
    expectCancelsAsOnOneThread(registry(Cancelling::Ape), dir, input, "kept.ape", request,
                               8 * kSecond);
}

TEST(ApeThreadsCancel, DecodingStopsAsOnOneThread) {
    TempDir dir;
    const std::string wav = dir.file("tone.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 20);
    sxtest::Request toApe;
    toApe.outputType = SX_OUTPUT_APE;
    toApe.avgBytesPerSec = 1000;
    const std::string input = dir.file("in.ape");
    ASSERT_EQ(sxtest::convertWith(registry(Cancelling::None), wav, input, toApe), 0);
    std::remove(wav.c_str());
    expectCancelsAsOnOneThread(registry(Cancelling::Wav), dir, input, "kept.wav", sxtest::Request{},
                               6 * kSecond);
}

// MP3 and Ogg Vorbis decoded in pieces: a cancel keeps what reached the
// output, the start of the one-thread decoding, or nothing when discarded,
// and ends every worker of the conversion.
TEST(DecodeThreadsCancel, PiecesStopAsOnOneThread) {
    TempDir sources;
    const std::string wav = sources.file("tone.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 60);
    for (const char* encoder : {"lame --quiet -b 128 IN OUT", "oggenc -Q -q 3 -o OUT IN"}) {
        SCOPED_TRACE(encoder);
        TempDir dir;
        const bool mp3 = std::string(encoder).rfind("lame", 0) == 0;
        const std::string input = dir.file(mp3 ? "in.mp3" : "in.ogg");
        sxtest::mustRun(sxtest::fillInOut(encoder, wav, input));
        const std::string whole = sources.file("whole.wav");
        sxtest::Request request;
        ASSERT_EQ(sxtest::convertWith(registry(Cancelling::None), input, whole, request), 0);
        const std::vector<uint8_t> full = sxtest::readWave(whole).data;
        const TypeRegistry types = registry(Cancelling::Wav);
        size_t before = 0;
        for (const int32_t threads : {1, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const std::string output = dir.file("kept.wav");
            const Outcome kept =
                convertAndCancel(types, dir, input, output, request, 6 * kSecond, threads);
            EXPECT_EQ(kept.result, 1);
            EXPECT_EQ(kept.files.size(), 2u);
            EXPECT_GT(kept.positionMs, 0u);
            EXPECT_LT(kept.positionMs, 60000u);
            const std::vector<uint8_t> part = sxtest::readWave(output).data;
            EXPECT_GE(part.size(), 6 * kSecond);
            EXPECT_LT(part.size(), full.size());
            EXPECT_TRUE(std::equal(part.begin(), part.end(), full.begin()));
            if (threads == 1) {
                before = threadsOfProcess();
            } else {
                EXPECT_EQ(threadsOfProcess(), before);
            }
            std::cout << threads << " threads: the conversion ended "
                      << std::chrono::duration_cast<std::chrono::microseconds>(kept.ended -
                                                                               kept.cancelledAt)
                             .count()
                      << " us after the cancel\n";
            std::remove(output.c_str());
        }
        request.flags = DiscardCancelled;
        const Outcome discarded =
            convertAndCancel(types, dir, input, dir.file("gone.wav"), request, 6 * kSecond, 8);
        EXPECT_EQ(discarded.result, 1);
        EXPECT_EQ(discarded.files.size(), 1u);
        EXPECT_EQ(threadsOfProcess(), before);
    }
}

}  // namespace
