/*
 * Hands out a fixed media type through the usual two calls: the first learns the size, the second
 * fills one caller-owned buffer with the record and the format block packed right behind it.
 */
#include "platform/wmsdk/wm_output_media_props.h"

#include <cstring>
#include <new>

WmOutputMediaProps::WmOutputMediaProps(const AsfGuid& majorType, const AsfGuid& subtype,
                                       const AsfGuid& formatType, std::vector<uint8_t> format)
    : majorType_(majorType),
      subtype_(subtype),
      formatType_(formatType),
      format_(std::move(format)) {}

HRESULT WmOutputMediaProps::QueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IWMOutputMediaProps) {
        return answer(object, static_cast<IWMOutputMediaProps*>(this));
    }
    return answer(object, nullptr);
}

HRESULT WmOutputMediaProps::GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size) {
    if (size == nullptr) {
        return E_INVALIDARG;
    }
    const auto needed = static_cast<uint32_t>(sizeof(WM_MEDIA_TYPE) + format_.size());
    if (type == nullptr) {
        *size = needed;
        return S_OK;
    }
    if (*size < needed) {
        *size = needed;
        return NS_E_SDK_BUFFERTOOSMALL;
    }
    new (type) WM_MEDIA_TYPE{};
    type->majortype = majorType_;
    type->subtype = subtype_;
    type->bFixedSizeSamples = 1;
    type->formattype = formatType_;
    type->cbFormat = static_cast<uint32_t>(format_.size());
    // The block starts at the first byte after the record, inside the caller's buffer, so pbFormat
    // stays good only while that buffer does, whatever becomes of this object. With an empty
    // format it points just past the record and cbFormat is 0.
    type->pbFormat = reinterpret_cast<uint8_t*>(type + 1);
    if (!format_.empty()) {
        std::memcpy(type->pbFormat, format_.data(), format_.size());
    }
    return S_OK;
}
