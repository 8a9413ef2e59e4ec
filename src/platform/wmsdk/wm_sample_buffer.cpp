/*
 * Shares one sample among COM-style callers through a reference count and lets them read its bytes
 * in place, without a copy.
 */
#include "platform/wmsdk/wm_sample_buffer.h"

HRESULT WmSampleBuffer::QueryInterface(const IID& iid, void** object) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    if (iid == IID_IUnknown || iid == IID_INSSBuffer) {
        *object = static_cast<INSSBuffer*>(this);
        // The caller receives a reference of its own and has to release it.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t WmSampleBuffer::AddRef() {
    return refCount_.fetch_add(1) + 1;
}

uint32_t WmSampleBuffer::Release() {
    // The count is taken from what fetch_sub returned; after it, another thread's Release may
    // already have deleted the object.
    const uint32_t left = refCount_.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT WmSampleBuffer::GetLength(uint32_t* length) {
    if (length == nullptr) {
        return E_INVALIDARG;
    }
    *length = static_cast<uint32_t>(bytes_.size());
    return S_OK;
}

HRESULT WmSampleBuffer::GetBufferAndLength(uint8_t** buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) {
        return E_INVALIDARG;
    }
    *buffer = bytes_.data();
    *length = static_cast<uint32_t>(bytes_.size());
    return S_OK;
}
