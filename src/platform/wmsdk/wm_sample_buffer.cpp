/*
 * Answers queries for a sample's interfaces and lends out its bytes in place, without copying
 * them.
 */
#include "platform/wmsdk/wm_sample_buffer.h"

HRESULT WmSampleBuffer::QueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_INSSBuffer) {
        return answer(object, static_cast<INSSBuffer*>(this));
    }
    return answer(object, nullptr);
}

HRESULT WmSampleBuffer::GetLength(uint32_t* length) {
    if (length == nullptr) {
        return E_INVALIDARG;
    }
    *length = static_cast<uint32_t>(bytes_.size());
    return S_OK;
}

// The pointer leads into bytes_ itself, so after take() that memory belongs to the vector it
// returned.
HRESULT WmSampleBuffer::GetBufferAndLength(uint8_t** buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) {
        return E_INVALIDARG;
    }
    *buffer = bytes_.data();
    *length = static_cast<uint32_t>(bytes_.size());
    return S_OK;
}
