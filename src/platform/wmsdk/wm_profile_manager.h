// The profile manager: makes empty profiles for the writer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/wmsdk/wm_profile.h"

class WmProfileManager {
  public:
    // Versions up to WMT_VER_4_0 and later ones the writer knows (7.0, 8.0,
    // 9.0); E_INVALIDARG for others.
    HRESULT CreateEmptyProfile(uint32_t version, std::unique_ptr<WmProfile>* profile);
};

HRESULT WMCreateProfileManager(std::unique_ptr<WmProfileManager>* manager);
