#include "platform/wmsdk/wm_sample_buffer.h"

HRESULT WmSampleBuffer::GetBufferAndLength(uint8_t** buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) {
        return E_INVALIDARG;
    }
    *buffer = bytes_.data();
    *length = length_;
    return S_OK;
}

HRESULT WmSampleBuffer::GetMaxLength(uint32_t* length) const {
    if (length == nullptr) {
        return E_INVALIDARG;
    }
    *length = static_cast<uint32_t>(bytes_.size());
    return S_OK;
}

HRESULT WmSampleBuffer::SetLength(uint32_t length) {
    if (length > bytes_.size()) {
        return E_INVALIDARG;
    }
    length_ = length;
    return S_OK;
}
