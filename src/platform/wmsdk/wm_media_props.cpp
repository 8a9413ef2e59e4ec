/*
 * Checks a media type against the major type given at construction, keeps a copy of it, and writes
 * that copy into a caller's buffer as one block, with the format bytes directly behind the record.
 */
#include "platform/wmsdk/wm_media_props.h"

#include <cstring>

namespace {

// wFormatTag up to wBitsPerSample.
constexpr uint32_t kWaveFormatMinimum = 16;

}  // namespace

HRESULT WmMediaProps::GetType(AsfGuid* type) const {
    if (type == nullptr) {
        return E_INVALIDARG;
    }
    *type = majorType_;
    return S_OK;
}

HRESULT WmMediaProps::GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size) const {
    if (size == nullptr) {
        return E_INVALIDARG;
    }
    if (!mediaType_) {
        return NS_E_INVALID_REQUEST;
    }
    const MediaTypeCopy& m = *mediaType_;
    const auto needed = static_cast<uint32_t>(sizeof(WM_MEDIA_TYPE) + m.format.size());
    if (type == nullptr) {
        *size = needed;
        return S_OK;
    }
    if (*size < needed) {
        *size = needed;
        return NS_E_SDK_BUFFERTOOSMALL;
    }
    type->majortype = m.majortype;
    type->subtype = m.subtype;
    type->bFixedSizeSamples = m.fixedSizeSamples ? 1 : 0;
    type->bTemporalCompression = m.temporalCompression ? 1 : 0;
    type->lSampleSize = m.sampleSize;
    type->formattype = m.formattype;
    // The stored copy holds no pUnk, so one given to SetMediaType() does not come back.
    type->pUnk = nullptr;
    type->cbFormat = static_cast<uint32_t>(m.format.size());
    // This points into the caller's own buffer, so it is valid as long as that buffer is and still
    // refers to it after a plain copy of the record.
    type->pbFormat = reinterpret_cast<uint8_t*>(type + 1);
    if (!m.format.empty()) {
        std::memcpy(type->pbFormat, m.format.data(), m.format.size());
    }
    *size = needed;
    return S_OK;
}

HRESULT WmMediaProps::SetMediaType(const WM_MEDIA_TYPE* type) {
    if (type == nullptr || !(type->majortype == majorType_)) {
        return E_INVALIDARG;
    }
    if (type->formattype == WMFORMAT_WaveFormatEx &&
        (type->pbFormat == nullptr || type->cbFormat < kWaveFormatMinimum)) {
        return E_INVALIDARG;
    }
    // Refused types returned above, so an earlier accepted type survives a failed call.
    mediaType_ = MediaTypeCopy::of(*type);
    return S_OK;
}
