/*
 * Pushes audio through a chain of stages. The source loop fills a block and gives it to pump,
 * which runs the source's own transform and then recurses through next until the last stage
 * flushes. Input a transform leaves stays in its buffer for a later pass. The atomic paused and
 * cancelled flags let other threads steer the loop between blocks.
 */
#include "convert/stage.h"

#include <chrono>
#include <thread>

#include "util/file_wrapper.h"

// The qualified name reads the global flag; the plain one would mean the member being initialised.
Stage::Stage() : wideApi(::wideApi) {}

Stage::~Stage() = default;

HRESULT Stage::open(const WAVEFORMATEX*, const void*, uint32_t, DualString, DualString, uint32_t,
                    Stage*, int32_t) {
    return S_OK;
}

HRESULT Stage::close() {
    return S_OK;
}

void Stage::togglePause() {
    paused.store(paused.load() == 0 ? 1 : 0);
}

void Stage::cancel() {
    cancelled.store(1);
}

void Stage::beforePump(PcmBuffer&) {}

HRESULT Stage::produce(PcmBuffer&) {
    return S_OK;
}

HRESULT Stage::flush(PcmBuffer&) {
    return S_OK;
}

HRESULT Stage::transform(PcmBuffer&, PcmBuffer&) {
    return S_OK;
}

HRESULT Stage::fail(HRESULT code) {
    if (succeeded(code)) {
        return code;
    }
    HRESULT none = S_OK;
    // The expected value needs a local variable because a failed exchange overwrites it. Of two
    // failures in a row only the first finds S_OK here, so the sink hears of one per stage.
    if (failure_.compare_exchange_strong(none, code) && failureSink_ != nullptr) {
        failureSink_->stageFailed(slot_, code);
    }
    return code;
}

void Stage::warn(HRESULT code) {
    if (failureSink_ != nullptr) {
        failureSink_->stageWarned(slot_, code);
    }
}

void Stage::attach(FailureSink* sink, int slot) {
    failureSink_ = sink;
    slot_ = slot;
}

void Stage::waitWhilePaused() {
    while (isPaused() && !isCancelled()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

HRESULT Stage::runSourceLoop() {
    PcmBuffer block;
    HRESULT status = S_OK;
    HRESULT r = produce(block);
    while (r >= 0 && status >= 0 && succeeded(failure())) {
        status = pump(*this, block);
        if (status >= 0) {
            r = produce(block);
        }
    }
    // A cancelled or failed run skips the drain, so held data is not pushed out.
    if (status >= 0 && succeeded(failure()) && !isCancelled()) {
        // The data may have ended right after a full block: pass on what the
        // stages still hold, and anything the last read left in the block.
        status = pump(*this, block, true);
    }
    if (status < 0) {
        return status;
    }
    return failed(failure()) ? failure() : S_OK;
}

HRESULT pump(Stage& stage, PcmBuffer& input, bool drain) {
    stage.beforePump(input);
    bool shortPass = false;
    if (!drain && input.size() < stage.blockSize) {
        const HRESULT r = stage.transform(input, stage.output);
        if (r < 0) {
            return stage.fail(r);
        }
        shortPass = true;
    }
    // With a blockSize of 4096, an input of 10240 and a transform that takes 4096 each time, this
    // runs twice and leaves 2048 in the input.
    while ((stage.blockSize != 0 && input.size() >= stage.blockSize) ||
           (stage.blockSize == 0 && input.size() > 0)) {
        const uint32_t before = input.size();
        const HRESULT r = stage.transform(input, stage.output);
        if (r < 0) {
            return stage.fail(r);
        }
        if (input.size() == before) {
            break;  // a transform that takes nothing would spin forever
        }
    }
    if (drain && input.size() > 0) {
        // The remainder, less than a block.
        const HRESULT r = stage.transform(input, stage.output);
        if (r < 0) {
            return stage.fail(r);
        }
    }
    // Measured before the output is handed on, since the steps below may empty it. The value 1 is
    // not negative, so the source loop carries on.
    const HRESULT needMore = stage.output.size() < stage.nextBlockSize ? 1 : 0;
    if (stage.next == nullptr) {
        // A draining pass that brought nothing has nothing to write.
        if (!drain || stage.output.size() > 0) {
            const HRESULT r = stage.flush(stage.output);
            if (r < 0) {
                return stage.fail(r);
            }
        }
    } else if (drain) {
        const HRESULT r = pump(*stage.next, stage.output, true);
        // The stage that failed has already called fail(), so the code is only passed up;
        // recording it here too would report this slot as well.
        if (r < 0) {
            return r;
        }
    } else {
        for (;;) {
            const uint32_t held = stage.output.size();
            const uint32_t block = stage.next->blockSize;
            // After a short pass, even less than a block goes on to the next stage.
            if (!((block != 0 && held >= block) || (block == 0 && held > 0) ||
                  (shortPass && held > 0))) {
                break;
            }
            const HRESULT r = pump(*stage.next, stage.output);
            if (r < 0) {
                return r;
            }
            if (stage.output.size() == held) {
                break;  // the next stage took nothing
            }
        }
    }
    stage.firstBlock = false;
    return needMore;
}
