// Stages, probes and a type registry for the tests of the conversion frame.
// The registry's stages record how the dispatcher opened them; its source
// writes a counting byte pattern and its last stage writes what reaches it
// into its output file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversion_job.h"
#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/ape/ape_format.h"
#include "formats/ape/ape_input_stage.h"
#include "formats/ape/ape_output_stage.h"
#include "formats/mp3/mp3_format.h"
#include "formats/mp3/mp3_input_stage.h"
#include "formats/mp3/mp3_stage.h"
#include "formats/ogg/ogg_format.h"
#include "formats/ogg/ogg_input_stage.h"
#include "formats/ogg/ogg_stage.h"
#include "formats/playback/playback_format.h"
#include "formats/playback/playback_stage.h"
#include "formats/wav/wav_format.h"
#include "formats/wav/wav_stage.h"
#include "formats/wma/wma_format.h"
#include "formats/wma/wma_input_stage.h"
#include "formats/wma/wma_stage.h"
#include "util/file_wrapper.h"
#include "util/writer_file.h"

namespace teststages {

// ---- Stages for the pump -------------------------------------------------

// Takes `take` bytes per transform (its block size when 0, everything when
// that is 0 too) and appends them to its output; as the last stage it keeps
// what it flushes.
class BlockStage : public Stage {
  public:
    explicit BlockStage(uint32_t block, uint32_t take = 0) : take_(take) { blockSize = block; }

    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override {
        inputSizes.push_back(input.size());
        if (failAt != 0 && static_cast<int>(inputSizes.size()) == failAt) {
            return failure;
        }
        uint32_t n = take_ != 0 ? take_ : blockSize != 0 ? blockSize : input.size();
        n = std::min(n, input.size());
        out.append(input.data(), n);
        input.consume(n);
        return S_OK;
    }

    HRESULT flush(PcmBuffer& out) override {
        ++flushes;
        if (flushFailure < 0) {
            return flushFailure;
        }
        flushed.insert(flushed.end(), out.data(), out.data() + out.size());
        out.consume(out.size());
        return S_OK;
    }

    std::vector<uint32_t> inputSizes;  // input size at each transform
    int flushes = 0;
    std::vector<uint8_t> flushed;
    int failAt = 0;  // the transform (from 1) that fails
    HRESULT failure = E_FAIL;
    HRESULT flushFailure = S_OK;

  private:
    uint32_t take_;
};

// A source whose reads have the given sizes; byte i of the stream is i & 0xFF.
class ScriptedSource : public Stage {
  public:
    explicit ScriptedSource(std::vector<uint32_t> reads, uint32_t block = 10240)
        : reads_(std::move(reads)) {
        blockSize = block;
    }

    HRESULT open(const WAVEFORMATEX*, const void*, uint32_t, DualString, DualString, uint32_t,
                 Stage* following, int32_t) override {
        next = following;
        return runSourceLoop();
    }

    HRESULT produce(PcmBuffer& buffer) override {
        if (index_ == reads_.size()) {
            return kEndOfData;
        }
        const uint32_t n = reads_[index_++];
        if (failReadAt != 0 && index_ == failReadAt) {
            return E_FAIL;
        }
        uint8_t* at = buffer.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            at[i] = static_cast<uint8_t>(produced_ + i);
        }
        buffer.commit(n);
        produced_ += n;
        return n == 0 ? kEndOfData : S_OK;
    }

    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override {
        out.append(input.data(), input.size());
        input.consume(input.size());
        return S_OK;
    }

    uint32_t produced() const { return produced_; }
    size_t failReadAt = 0;  // the read (from 1) that fails

  private:
    std::vector<uint32_t> reads_;
    size_t index_ = 0;
    uint32_t produced_ = 0;
};

// The counting pattern of n bytes.
inline std::vector<uint8_t> pattern(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

// ---- The test registry ---------------------------------------------------

// How a registry stage was opened.
struct OpenRecord {
    std::string role;
    int slot = -1;  // in Script::job, when set
    int32_t currentSlot = -1;
    bool hasInputFormat = false;
    WAVEFORMATEX inputFormat{};
    const void* outputFormat = nullptr;
    std::vector<uint8_t> outputBytes;  // 18 bytes, or the whole MP3 record
    uint32_t bufferSize = 0;
    std::string inputName;
    std::string outputName;
    uint32_t nextBlockSize = 0;
    std::string nextRole;
    int32_t extra = 0;
};

// What the registry's stages do; reset by each test.
struct Script {
    ConversionJob* job = nullptr;  // the job RunJob runs, to find the slots
    std::vector<OpenRecord> opens;
    std::vector<std::string> destroyed;
    std::vector<std::string> closed;
    std::map<std::string, HRESULT> closeResult;        // by role
    std::map<std::string, HRESULT> openResult;         // by role
    std::map<std::string, HRESULT> openWarning;        // given at open, by role
    std::map<std::string, uint32_t> blockSize;         // set at open, by role
    std::string throwInOpen;                           // a role whose open throws
    std::optional<int32_t> cancelInSourceOpen;         // Cancel's code, given by the source
    int cancelAtRead = 0;                              // the read (from 1) after which
    int32_t cancelCode = 1;                            // the source calls Cancel
    void (*duringSource)() = nullptr;                  // called by the source's open
    std::map<int, std::optional<WAVEFORMATEX>> probe;  // by input type
    std::vector<StageSettings> settings;               // given to each output factory
    std::vector<ConvertParams> requests;               // given to each factory
    int constructFailsFor = 0;                         // an input type without stage
    // The source.
    uint32_t sourceBytes = 0;
    uint32_t bytesPerSecond = 176400;
    std::chrono::milliseconds readDelay{0};
    std::atomic<int> reads{0};
    // A probe that waits: probeEntered is set on entry, then it waits for
    // probeRelease.
    bool probeWaits = false;
    std::atomic<bool> probeEntered{false};
    std::atomic<bool> probeRelease{false};
    std::atomic<bool> sourceOpened{false};
};

inline Script& script() {
    static Script* value = new Script;
    return *value;
}

inline void resetScript() {
    Script& s = script();
    s.job = nullptr;
    s.opens.clear();
    s.destroyed.clear();
    s.closed.clear();
    s.closeResult.clear();
    s.openResult.clear();
    s.openWarning.clear();
    s.blockSize.clear();
    s.throwInOpen.clear();
    s.cancelInSourceOpen.reset();
    s.cancelAtRead = 0;
    s.cancelCode = 1;
    s.duringSource = nullptr;
    s.probe.clear();
    s.settings.clear();
    s.requests.clear();
    s.constructFailsFor = 0;
    s.sourceBytes = 0;
    s.bytesPerSecond = 176400;
    s.readDelay = std::chrono::milliseconds(0);
    s.reads = 0;
    s.probeWaits = false;
    s.probeEntered = false;
    s.probeRelease = false;
    s.sourceOpened = false;
    const WAVEFORMATEX pcm{1, 2, 44100, 176400, 4, 16, 0};
    for (int type = 1; type <= 5; ++type) {
        s.probe[type] = pcm;
    }
}

class RecordingStage : public Stage {
  public:
    explicit RecordingStage(std::string name, FileWrapper* outputFile = nullptr)
        : role(std::move(name)), outputFile_(outputFile) {}
    ~RecordingStage() override { script().destroyed.push_back(role); }

    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString input, DualString target, uint32_t nextBlock, Stage* following,
                 int32_t extra) override {
        Script& s = script();
        OpenRecord r;
        r.role = role;
        if (s.job != nullptr) {
            r.currentSlot = s.job->currentSlot();
            for (int i = 0; i < ConversionJob::kSlotCount; ++i) {
                if (s.job->stage(i) == this) {
                    r.slot = i;
                }
            }
        }
        r.hasInputFormat = inputFormat != nullptr;
        if (inputFormat != nullptr) {
            r.inputFormat = *inputFormat;
        }
        r.outputFormat = outputFormat;
        if (outputFormat != nullptr) {
            const size_t n = role == "mp3" ? kEncoderConfigSize : sizeof(WAVEFORMATEX);
            const auto* bytes = static_cast<const uint8_t*>(outputFormat);
            r.outputBytes.assign(bytes, bytes + n);
        }
        r.bufferSize = bufferSize;
        r.inputName = input.path();
        r.outputName = target.path();
        r.nextBlockSize = nextBlock;
        if (auto* n = dynamic_cast<RecordingStage*>(following)) {
            r.nextRole = n->role;
        }
        r.extra = extra;
        s.opens.push_back(r);

        if (!input.empty() && s.cancelInSourceOpen) {
            ConversionJob::cancel(*s.cancelInSourceOpen);
        }
        if (!input.empty() && s.duringSource != nullptr) {
            s.duringSource();
        }

        if (s.throwInOpen == role) {
            throw std::runtime_error("stage failure");
        }
        if (s.openWarning.count(role) != 0) {
            warn(s.openWarning[role]);
        }
        if (s.openResult.count(role) != 0 && s.openResult[role] != S_OK) {
            return s.openResult[role];
        }
        next = following;
        nextBlockSize = nextBlock;
        auto block = s.blockSize.find(role);
        blockSize = block != s.blockSize.end() ? block->second : 0;
        if (!target.empty() && failed(file_.open(outputFile_, target))) {
            return E_ACCESSDENIED;
        }
        if (!input.empty()) {
            blockSize = bufferSize;
            s.sourceOpened = true;
            return runSourceLoop();
        }
        return S_OK;
    }

    HRESULT produce(PcmBuffer& buffer) override {
        Script& s = script();
        waitWhilePaused();
        const uint32_t n = std::min(blockSize, s.sourceBytes - produced_);
        if (s.readDelay.count() > 0) {
            std::this_thread::sleep_for(s.readDelay);
        }
        uint8_t* at = buffer.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            at[i] = static_cast<uint8_t>(produced_ + i);
        }
        buffer.commit(n);
        produced_ += n;
        if (s.reads.fetch_add(1) + 1 == s.cancelAtRead) {
            ConversionJob::cancel(s.cancelCode);
        }
        position.store(static_cast<uint32_t>(uint64_t{produced_} * 1000 / s.bytesPerSecond));
        return n == 0 || isCancelled() ? kEndOfData : S_OK;
    }

    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override {
        out.append(input.data(), input.size());
        input.consume(input.size());
        return S_OK;
    }

    HRESULT close() override {
        Script& s = script();
        if (closed_) {
            return S_OK;
        }
        closed_ = true;
        s.closed.push_back(role);
        file_.reset();
        auto result = s.closeResult.find(role);
        return result != s.closeResult.end() ? result->second : S_OK;
    }

    HRESULT flush(PcmBuffer& out) override {
        if (file_.isOpen() && !file_->writeAll(out.data(), out.size())) {
            return E_DISK_FULL;
        }
        out.consume(out.size());
        return S_OK;
    }

    const std::string role;

  private:
    FileWrapper* const outputFile_;
    WriterFile file_;
    uint32_t produced_ = 0;
    bool closed_ = false;
};

template <int Type>
std::optional<FormatRecord> testProbe(const DualString&) {
    Script& s = script();
    if (s.probeWaits) {
        s.probeEntered = true;
        while (!s.probeRelease) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const std::optional<WAVEFORMATEX>& format = s.probe[Type];
    if (!format) {
        return std::nullopt;
    }
    return FormatRecord(*format);
}

template <int Type>
std::unique_ptr<Stage> makeSource(const ConvertParams& request) {
    script().requests.push_back(request);
    static const char* const kRoles[] = {"",           "wav-source", "mp3-source",
                                         "wma-source", "ogg-source", "ape-source"};
    if (script().constructFailsFor == Type) {
        return nullptr;
    }
    return std::make_unique<RecordingStage>(kRoles[Type]);
}

template <uint16_t Type>
std::unique_ptr<Stage> makeOutput(const ConvertParams& request, const StageSettings& settings) {
    script().requests.push_back(request);
    script().settings.push_back(settings);
    const char* role = Type == 0        ? "wma"
                       : Type == 1      ? "wav"
                       : Type == 6      ? "play"
                       : Type == 7      ? "ape"
                       : Type == 0x50   ? "mp3"
                       : Type == 0x674F ? "ogg"
                                        : "other";
    return std::make_unique<RecordingStage>(role, settings.outputFile);
}

// Marks the record: the bit rate at offset 24, as the MP3 output's filler does.
inline void fillTestConfig(const ConvertParams& params, uint8_t* record) {
    std::memcpy(record + 24, &params.bitrate, 4);
    record[0] = 0xC5;
}

// A format's input entry, its rules kept, with the probe and source above.
template <int Type>
InputEntry testInput(const InputEntry& real) {
    InputEntry entry = real;
    entry.probe = &testProbe<Type>;
    entry.makeSource = &makeSource<Type>;
    entry.details = nullptr;
    return entry;
}

// A format's output entry, its rules kept, with the stage above (and the
// marking filler for a record).
template <uint16_t Type>
OutputEntry testOutput(const OutputEntry& real) {
    OutputEntry entry = real;
    entry.makeStage = &makeOutput<Type>;
    if (entry.record.size != 0) {
        entry.record.fill = &fillTestConfig;
    }
    return entry;
}

// Every input and output type of the library, with the stages above.
inline TypeRegistry testRegistry() {
    TypeRegistry r;
    // The library's formats, their names and rules; then their stages and
    // probes replaced by those above.
    for (const FormatDescriptor* format :
         {&kWavFormat, &kMp3Format, &kWmaFormat, &kOggFormat, &kApeFormat, &kPlaybackFormat}) {
        r.add(*format);
    }
    r.add(testInput<1>(kWavInputEntry));
    r.add(testInput<2>(kMp3InputEntry));
    r.add(testInput<3>(kWmaInputEntry));
    r.add(testInput<4>(kOggInputEntry));
    r.add(testInput<5>(kApeInputEntry));
    r.add(testOutput<0>(kWmaOutputEntry));
    r.add(testOutput<1>(kWavOutputEntry));
    r.add(testOutput<6>(kPlaybackOutputEntry));
    r.add(testOutput<7>(kApeOutputEntry));
    r.add(testOutput<0x50>(kMp3OutputEntry));
    r.add(testOutput<0x674F>(kOggOutputEntry));
    return r;
}

}  // namespace teststages
