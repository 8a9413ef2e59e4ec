// The media properties of a stream or of a writer input: its major type and
// its media type, kept as a copy.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/wmsdk/wm_media_type.h"
#include "util/hresult.h"

class WmMediaProps {
  public:
    explicit WmMediaProps(const AsfGuid& majorType) : majorType_(majorType) {}
    virtual ~WmMediaProps() = default;
    WmMediaProps(const WmMediaProps&) = default;
    WmMediaProps& operator=(const WmMediaProps&) = default;

    // The major type the properties were made for (WMMEDIATYPE_Audio, ...).
    HRESULT GetType(AsfGuid* type) const;
    // With type null, *size receives the bytes the type needs; otherwise
    // type (*size bytes) receives the record followed by its format block,
    // to which pbFormat points. NS_E_SDK_BUFFERTOOSMALL when *size is too
    // small, NS_E_INVALID_REQUEST when no type was set.
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size) const;
    // Keeps a copy. E_INVALIDARG for a type of another major type, or a
    // format block that is missing or shorter than a WAVEFORMATEX for a
    // WMFORMAT_WaveFormatEx type.
    HRESULT SetMediaType(const WM_MEDIA_TYPE* type);

    const std::optional<MediaTypeCopy>& mediaType() const { return mediaType_; }

  private:
    AsfGuid majorType_;
    std::optional<MediaTypeCopy> mediaType_;
};
