/*
 * Setters that refuse a null name or a number out of range before storing, so a failed call keeps
 * the old value.
 */
#include "platform/wmsdk/wm_stream_config.h"

HRESULT WmStreamConfig::SetStreamNumber(uint16_t number) {
    // Zero, the unset default, is refused; ASF stream numbers have seven bits.
    if (number < 1 || number > 127) {
        return E_INVALIDARG;
    }
    streamNumber_ = number;
    return S_OK;
}

HRESULT WmStreamConfig::SetStreamName(const char16_t* name) {
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    streamName_ = name;
    return S_OK;
}

HRESULT WmStreamConfig::SetConnectionName(const char16_t* name) {
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    connectionName_ = name;
    return S_OK;
}

HRESULT WmStreamConfig::SetBitrate(uint32_t bitrate) {
    bitrate_ = bitrate;
    return S_OK;
}
