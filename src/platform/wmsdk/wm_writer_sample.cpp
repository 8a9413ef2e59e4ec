/*
 * Bounds-checks access to one fixed buffer: the length moves between zero and the vector's size,
 * which no method here changes, so a pointer handed out earlier stays valid across SetLength().
 */
#include "platform/wmsdk/wm_writer_sample.h"

HRESULT WmWriterSample::GetBufferAndLength(uint8_t** buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) {
        return E_INVALIDARG;
    }
    *buffer = bytes_.data();
    *length = length_;
    return S_OK;
}

HRESULT WmWriterSample::GetMaxLength(uint32_t* length) const {
    if (length == nullptr) {
        return E_INVALIDARG;
    }
    *length = static_cast<uint32_t>(bytes_.size());
    return S_OK;
}

HRESULT WmWriterSample::SetLength(uint32_t length) {
    if (length > bytes_.size()) {
        return E_INVALIDARG;
    }
    length_ = length;
    return S_OK;
}
