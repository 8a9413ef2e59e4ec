// The reference-counted object base of the Windows Media and component
// download interfaces. Interface and class identifiers are GUIDs in their
// in-memory order, which is also the order ASF stores them in.
#pragma once

#include <cstdint>

#include "platform/wmsdk/asf_guid.h"
#include "util/hresult.h"

using IID = AsfGuid;
using CLSID = AsfGuid;

class IUnknown {
  public:
    // Hands out the interface iid of the object with a reference added;
    // E_NOINTERFACE (and a null *object) when it has none.
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    // At a count of 0 the object destroys itself.
    virtual uint32_t Release() = 0;

  protected:
    ~IUnknown() = default;
};

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x46}};
