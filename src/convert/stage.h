// The base of every conversion stage. A chain is a source, at most one
// converter and an output; the source runs the whole conversion inside its
// open() by producing blocks and pumping them down the chain.
#pragma once

#include <atomic>
#include <cstdint>

#include "convert/pcm_buffer.h"
#include "sxconvert.h"
#include "util/dual_string.h"
#include "util/hresult.h"

// produce() returns this when its input is exhausted or the job is cancelled.
constexpr HRESULT kEndOfData = -1;
// The read size the pipelines give their sources.
constexpr uint32_t kDefaultBufferSize = 10240;

// Told of the first failure of each stage it is attached to (the job, which
// keeps the first of all), and of the warnings of a stage that goes on.
// Called on the thread where the stage failed or warned.
class FailureSink {
  public:
    virtual void stageFailed(int slot, HRESULT code) = 0;
    virtual void stageWarned(int, HRESULT) {}

  protected:
    ~FailureSink() = default;
};

class Stage {
  public:
    Stage();
    // A class's destructor runs its own close() when the job did not.
    virtual ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // inputFormat: the format of the data that will arrive (may be null).
    // outputFormat: what the stage must deliver (a WAVEFORMATEX, the host's
    //   request block, or the MP3 encoder's configuration record).
    // bufferSize: a source's read size. inputName non-empty makes the stage
    //   the source of the chain, which then runs the source loop before
    //   returning. outputName: the file the last stage writes.
    // nextBlockSize: the blockSize of `next`, read after `next` was opened.
    // extra: per class (the MP3 input's trailing tag bytes).
    virtual HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat,
                         uint32_t bufferSize, DualString inputName, DualString outputName,
                         uint32_t nextBlockSize, Stage* next, int32_t extra);
    virtual void togglePause();
    virtual void cancel();
    virtual void beforePump(PcmBuffer& input);
    // Fills `buffer` with the next block; kEndOfData at the end or once cancelled.
    virtual HRESULT produce(PcmBuffer& buffer);
    // Called on the last stage after each pass with its own output.
    virtual HRESULT flush(PcmBuffer& output);
    // Consumes what it uses from `input` and appends its result to `output`.
    virtual HRESULT transform(PcmBuffer& input, PcmBuffer& output);

    // Finishes what the stage writes (file header, encoder flush, end of
    // stream) and releases its files, devices and codec state. The job calls
    // it on every stage, slot 0 first, before destroying them, so that a
    // failure to complete the output fails the conversion; a second call does
    // nothing and returns S_OK.
    virtual HRESULT close();

    // Keeps code as the stage's failure unless it has one already, and tells
    // the attached sink of the first. Returns code. pump calls it for a
    // failing transform or flush, a source for a read error.
    HRESULT fail(HRESULT code);
    // Tells the attached sink of a warning (a success code the job reports
    // when it does not fail), for a stage that carries on without failing.
    void warn(HRESULT code);
    // The stage's first failure; S_OK when none.
    HRESULT failure() const { return failure_.load(); }
    // Failures are reported to sink as those of the stage in slot.
    void attach(FailureSink* sink, int slot);

    // Read by the control functions on other threads.
    uint32_t currentPosition() const { return position.load(std::memory_order_relaxed); }
    bool isPaused() const { return paused.load(std::memory_order_relaxed) != 0; }
    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed) != 0; }

    Stage* next = nullptr;
    // Milliseconds of input read so far; kept by the source.
    std::atomic<uint32_t> position{0};
    // Input wanted per transform, in the class's unit; 0 means any amount.
    uint32_t blockSize = 0;
    DualString inputName;
    DualString outputName;
    bool wideApi;
    std::atomic<int32_t> paused{0};
    std::atomic<int32_t> cancelled{0};
    // Set by open(); cleared by pump after each successful pass.
    bool firstBlock = false;
    uint32_t nextBlockSize = 0;
    // Threads the stage may use for its work; the chain sets it before open.
    uint32_t threads = 1;
    PcmBuffer output;

  protected:
    // While paused and not cancelled, sleeps 50 ms at a time.
    void waitWhilePaused();
    // The body of a source's open(): produce and pump until the data ends or
    // the job is cancelled; then one draining pass so that bytes held between
    // stages reach the output. Any negative produce result ends the loop; a
    // read error the source kept with fail() makes it a failure. Returns the
    // first negative pump status, else the stage's failure, else 0.
    HRESULT runSourceLoop();
    // One produce() of a source that reads blocks from a file source (read,
    // isOpen, positionMs): waits while paused, appends up to bytes, publishes
    // the position; kEndOfData at the end or once cancelled.
    template <typename Source>
    HRESULT produceFrom(Source& source, PcmBuffer& buffer, uint32_t bytes) {
        if (!source.isOpen()) {
            return E_UNEXPECTED;
        }
        waitWhilePaused();
        uint32_t got = 0;
        const HRESULT r = source.read(buffer, bytes, &got);
        if (failed(r)) {
            return r;
        }
        position.store(source.positionMs());
        return got == 0 || isCancelled() ? kEndOfData : r;
    }

  private:
    std::atomic<HRESULT> failure_{S_OK};
    FailureSink* failureSink_ = nullptr;
    int slot_ = -1;
};

// Moves `input` through `stage` and every stage after it (one pass). Returns a
// negative status on failure, else 1 when the stage's output holds less than
// its nextBlockSize, else 0. With `drain`, every stage is given what it holds
// even when that is less than a block.
HRESULT pump(Stage& stage, PcmBuffer& input, bool drain = false);
