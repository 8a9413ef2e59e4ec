// A sample the writer hands out for its input: room of a fixed size and the
// length of the data in it.
#pragma once

#include <cstdint>
#include <vector>

#include "util/hresult.h"

class WmWriterSample {
  public:
    explicit WmWriterSample(uint32_t maxLength) : bytes_(maxLength), length_(maxLength) {}

    HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length);
    HRESULT GetMaxLength(uint32_t* length) const;
    // E_INVALIDARG past the room.
    HRESULT SetLength(uint32_t length);

    const uint8_t* data() const { return bytes_.data(); }
    uint32_t length() const { return length_; }

  private:
    std::vector<uint8_t> bytes_;
    uint32_t length_;
};
