// Every output stage fails the conversion when its file cannot grow, with
// the full disk's code, whichever write it is: the first, one in the middle
// of the data, or the last ones when the stage finishes the file. The file
// size limit of a child process stands in for the full disk. And every one
// writes the open file it is given, never what its name leads to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/aac/aac_output_stage.h"
#include "formats/ape/ape_output_stage.h"
#include "formats/mp3/mp3_stage.h"
#include "formats/ogg/ogg_stage.h"
#include "formats/wav/wav_stage.h"
#include "formats/wma/wma_stage.h"
#include "memory_source.h"
#include "test_support.h"
#include "util/replacement_file.h"
#include "util/wave_header.h"
#include "wave_file.h"

namespace {

using sxtest::TempDir;

struct Output {
    const char* name;
    uint16_t type;
    uint32_t avgBytesPerSec;  // the WMA and M4A bit rate, the APE level, the Ogg quality
};

const Output kOutputs[] = {
    {"wav", SX_OUTPUT_WAV, 0},    {"mp3", SX_OUTPUT_MP3, 0},   {"ogg", SX_OUTPUT_OGG, 5},
    {"ape", SX_OUTPUT_APE, 2000}, {"wma", SX_OUTPUT_WMA, 128}, {"m4a", SX_OUTPUT_AAC, 128},
};

// What a conversion's output stage went through.
enum : int {
    kOpenFailed = 1,
    kRunFailed = 2,
    kCloseFailed = 4,
    kOtherCode = 8,  // a failure that is not the full disk
};

// An output stage as the chain opens it, writing path (or the open file
// given for it) from 16-bit stereo PCM at 44.1 kHz.
class OutputUnderTest {
  public:
    explicit OutputUnderTest(const Output& output, FileWrapper* given = nullptr) {
        params_.format.outputType = output.type;
        params_.format.nChannels = 2;
        params_.format.nSamplesPerSec = 44100;
        params_.format.nAvgBytesPerSec = output.avgBytesPerSec;
        params_.format.wBitsPerSample = 16;
        params_.bitrate = output.type == SX_OUTPUT_MP3 ? 128 : 0;
        const DualString encoders((sxtest::libDir() + "/").c_str());
        switch (output.type) {
            case SX_OUTPUT_WAV:
                stage_ = std::make_unique<WavStage>(WavOptions{}, given);
                outputFormat_ = &pcm_;
                break;
            case SX_OUTPUT_MP3:
                stage_ = std::make_unique<Mp3Stage>(encoders, given);
                record_.resize(kEncoderConfigSize);
                fillEncoderConfig(params_, record_.data());
                outputFormat_ = record_.data();
                break;
            case SX_OUTPUT_OGG:
                stage_ = std::make_unique<OggStage>(OggOptions::fromRequest(params_), given);
                break;
            case SX_OUTPUT_APE:
                stage_ = std::make_unique<ApeOutputStage>(ApeOptions::fromRequest(params_), given);
                break;
            case SX_OUTPUT_AAC:
                stage_ = std::make_unique<AacOutputStage>(AacOptions::fromRequest(params_), given);
                break;
            default:
                stage_ = std::make_unique<WmaStage>(WmaOptions::fromRequest(params_), given);
                break;
        }
    }

    // Opens the stage, runs pcm into it from a source and closes it.
    int convert(const std::vector<uint8_t>& pcm, const std::string& path) {
        int outcome = 0;
        const auto note = [&outcome](HRESULT r, int failedFlag) {
            if (failed(r)) {
                outcome |= failedFlag | (r == E_DISK_FULL ? 0 : kOtherCode);
            }
        };
        const HRESULT opened = stage_->open(&pcm_, outputFormat_, kDefaultBufferSize, DualString(),
                                            DualString(path.c_str()), 0, nullptr, 0);
        note(opened, kOpenFailed);
        if (succeeded(opened)) {
            sxtest::MemorySource source(pcm, kDefaultBufferSize);
            note(source.run(*stage_), kRunFailed);
        }
        note(stage_->close(), kCloseFailed);
        return outcome;
    }

  private:
    ConvertParams params_{};
    WAVEFORMATEX pcm_ = makePcmFormat(44100, 16, 2);
    const void* outputFormat_ = &params_.format;
    std::vector<uint8_t> record_;
    std::unique_ptr<Stage> stage_;
};

TEST(OutputStages, FileThatCannotGrowFailsTheConversion) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 3.0);
    const std::vector<uint8_t> pcm = sxtest::readWave(tone).data;

    // Which calls fail, in the order of kOutputs. The header goes out at
    // open where the stage writes one; what is written as the data arrives
    // fails the run, and the end of the file fails the close.
    struct Expected {
        int nothingWritable;  // limit 0
        int noAudio;          // limit 0, no PCM arrives
        int midData;          // limit 8000
        int lastWrites;       // 100 bytes short of the whole file
    };
    const Expected expected[] = {
        {kOpenFailed, kOpenFailed, kCloseFailed, kCloseFailed},               // wav
        {kRunFailed | kCloseFailed, kCloseFailed, kRunFailed | kCloseFailed,  // mp3
         kCloseFailed},
        {kOpenFailed, kOpenFailed, kRunFailed | kCloseFailed, kCloseFailed},  // ogg
        {kOpenFailed, kOpenFailed, kRunFailed | kCloseFailed, kCloseFailed},  // ape
        {kOpenFailed, kOpenFailed, kRunFailed, kRunFailed},                   // wma
        {kOpenFailed, kOpenFailed, kRunFailed, kCloseFailed},                 // m4a
    };
    static_assert(std::size(expected) == std::size(kOutputs));
    for (size_t i = 0; i < std::size(kOutputs); ++i) {
        const Output& output = kOutputs[i];
        SCOPED_TRACE(output.name);
        const std::string whole = dir.file(std::string("whole.") + output.name);
        ASSERT_EQ(OutputUnderTest(output).convert(pcm, whole), 0);
        const uint64_t size = sxtest::fileSize(whole);
        ASSERT_GT(size, 8000u + 100u);

        const std::string path = dir.file(std::string("cut.") + output.name);
        const auto attempt = [&](uint64_t limit, const std::vector<uint8_t>& data) {
            return sxtest::withFileLimit(
                limit, [&] { return OutputUnderTest(output).convert(data, path); });
        };
        EXPECT_EQ(attempt(0, pcm), expected[i].nothingWritable);
        EXPECT_EQ(attempt(0, {}), expected[i].noAudio);
        EXPECT_EQ(attempt(8000, pcm), expected[i].midData);
        if (output.type == SX_OUTPUT_WAV) {
            // The header is still finished over what was written.
            const std::vector<uint8_t> file = sxtest::readFile(path);
            ASSERT_EQ(file.size(), 8000u);
            EXPECT_EQ(getLe32(file.data() + 40), 8000u - 44);
        }
        EXPECT_EQ(attempt(size - 100, pcm), expected[i].lastWrites);
    }
}

// A link put at the temporary name after the conversion created the file
// there: the stage writes the file it was given, and what the link leads to
// stays as it was. The MP3 encoder library rewrites its header frame by
// name, which the stage then refuses, failing the close.
TEST(OutputStages, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 1.0);
    const std::vector<uint8_t> pcm = sxtest::readWave(tone).data;
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(output.name);
        TempDir folder;
        const std::string victim = folder.file("victim");
        sxtest::writeFile(victim, std::string("keep me"));
        ReplacementFile temp(DualString(folder.file(std::string("out.") + output.name).c_str()));
        ASSERT_TRUE(
            temp.create(ReplacementFile::TemporaryName::Conversion, GENERIC_READ | GENERIC_WRITE));
        const std::string name = temp.name().path();
        ASSERT_EQ(unlink(name.c_str()), 0);
        ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);

        const int outcome = OutputUnderTest(output, &temp.file()).convert(pcm, name);
        EXPECT_EQ(outcome, output.type == SX_OUTPUT_MP3 ? kCloseFailed | kOtherCode : 0);
        const std::vector<uint8_t> kept = sxtest::readFile(victim);
        EXPECT_TRUE(std::string(kept.begin(), kept.end()) == "keep me")
            << "what the link leads to was written: " << kept.size() << " bytes";
        EXPECT_TRUE(std::filesystem::is_symlink(name));
        EXPECT_GT(temp.file().size(), 4000u);
    }
}

}  // namespace
