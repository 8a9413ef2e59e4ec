// A last stage for tests: keeps every byte that reaches it.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "convert/stage.h"

namespace sxtest {

class CollectStage : public Stage {
  public:
    HRESULT transform(PcmBuffer& input, PcmBuffer&) override {
        ++transforms;
        largestChunk = std::max(largestChunk, input.size());
        bytes.insert(bytes.end(), input.data(), input.data() + input.size());
        input.clear();
        if (afterTransform) {
            afterTransform(transforms);
        }
        return S_OK;
    }

    std::vector<uint8_t> bytes;
    int transforms = 0;
    uint32_t largestChunk = 0;
    // Called after each transform with the count so far.
    std::function<void(int)> afterTransform;
};

}  // namespace sxtest
