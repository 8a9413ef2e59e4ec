// A source stage for tests: hands out bytes held in memory, a read of
// readSize at a time, and runs the source loop as a source's open does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/stage.h"

namespace sxtest {

class MemorySource : public Stage {
  public:
    MemorySource(std::vector<uint8_t> data, uint32_t readSize)
        : data_(std::move(data)), readSize_(readSize) {}

    // As a chain opens its source: the loop runs into nextStage.
    HRESULT open(const WAVEFORMATEX*, const void*, uint32_t, DualString, DualString,
                 uint32_t nextSize, Stage* nextStage, int32_t) override {
        next = nextStage;
        nextBlockSize = nextSize;
        blockSize = readSize_;
        firstBlock = true;
        return runSourceLoop();
    }

    // The loop into nextStage, which is open already.
    HRESULT run(Stage& nextStage) {
        return open(nullptr, nullptr, readSize_, DualString(), DualString(), nextStage.blockSize,
                    &nextStage, 0);
    }

    HRESULT produce(PcmBuffer& buffer) override {
        const auto n = static_cast<uint32_t>(std::min<size_t>(readSize_, data_.size() - at_));
        if (n == 0) {
            return kEndOfData;
        }
        buffer.append(data_.data() + at_, n);
        at_ += n;
        return isCancelled() ? kEndOfData : S_OK;
    }

    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override {
        out.append(input.data(), input.size());
        input.clear();
        return S_OK;
    }

  private:
    std::vector<uint8_t> data_;
    uint32_t readSize_;
    size_t at_ = 0;
};

}  // namespace sxtest
