// A sample as the reader hands it out: bytes it owns, reference counted.
#pragma once

#include <vector>

#include "platform/wmsdk/ref_counted.h"
#include "platform/wmsdk/wm_reader_interfaces.h"

class WmSampleBuffer final : public RefCounted<INSSBuffer> {
  public:
    // Takes the bytes; the object starts with one reference.
    explicit WmSampleBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    HRESULT QueryInterface(const IID& iid, void** object) override;
    HRESULT GetLength(uint32_t* length) override;
    HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) override;

    // Gives the bytes back (for reuse) once no one else holds a reference.
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    ~WmSampleBuffer() override = default;

    std::vector<uint8_t> bytes_;
};
