/*
 * Builds a writer profile: CreateNewStream() hands out a configuration, the caller gives it a
 * stream number, and AddStream() stores a copy while keeping the numbers nonzero and unique.
 */
#include "platform/wmsdk/wm_profile.h"

HRESULT WmProfile::SetName(const char16_t* name) {
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    name_ = name;
    return S_OK;
}

HRESULT WmProfile::CreateNewStream(const AsfGuid& streamType,
                                   std::unique_ptr<WmStreamConfig>* config) {
    if (config == nullptr ||
        !(streamType == WMMEDIATYPE_Audio || streamType == WMMEDIATYPE_Video)) {
        return E_INVALIDARG;
    }
    *config = std::make_unique<WmStreamConfig>(streamType);
    return S_OK;
}

HRESULT WmProfile::AddStream(const WmStreamConfig* config) {
    if (config == nullptr || config->streamNumber() == 0) {
        return E_INVALIDARG;
    }
    for (const WmStreamConfig& s : streams_) {
        if (s.streamNumber() == config->streamNumber()) {
            return E_INVALIDARG;
        }
    }
    // The caller still owns config, which is usually the object CreateNewStream() handed out.
    streams_.push_back(*config);
    return S_OK;
}
