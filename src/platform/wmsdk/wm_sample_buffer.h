// A sample as the reader hands it out: bytes it owns, reference counted.
#pragma once

#include <atomic>
#include <vector>

#include "platform/wmsdk/wm_reader_interfaces.h"

class WmSampleBuffer final : public INSSBuffer {
  public:
    // Takes the bytes; the object starts with one reference.
    explicit WmSampleBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetLength(uint32_t* length) override;
    HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) override;

    // Gives the bytes back (for reuse) once no one else holds a reference.
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    ~WmSampleBuffer() = default;

    std::atomic<uint32_t> refCount_{1};
    std::vector<uint8_t> bytes_;
};
