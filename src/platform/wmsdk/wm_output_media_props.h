// The media type of one reader output, as GetOutputProps hands it out.
#pragma once

#include <vector>

#include "platform/wmsdk/ref_counted.h"
#include "platform/wmsdk/wm_reader_interfaces.h"

class WmOutputMediaProps final : public RefCounted<IWMOutputMediaProps> {
  public:
    // A type with this major type and subtype and the given format block
    // (formatType names its kind); one reference.
    WmOutputMediaProps(const AsfGuid& majorType, const AsfGuid& subtype, const AsfGuid& formatType,
                       std::vector<uint8_t> format);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size) override;

  private:
    ~WmOutputMediaProps() override = default;

    AsfGuid majorType_;
    AsfGuid subtype_;
    AsfGuid formatType_;
    std::vector<uint8_t> format_;
};
