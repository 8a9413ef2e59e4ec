/*
 * Makes the profile manager and, through it, empty profiles for a fixed set of versions.
 */
#include "platform/wmsdk/wm_profile_manager.h"

HRESULT WMCreateProfileManager(std::unique_ptr<WmProfileManager>* manager) {
    if (manager == nullptr) {
        return E_INVALIDARG;
    }
    *manager = std::make_unique<WmProfileManager>();
    return S_OK;
}

HRESULT WmProfileManager::CreateEmptyProfile(uint32_t version,
                                             std::unique_ptr<WmProfile>* profile) {
    constexpr uint32_t kKnown[] = {WMT_VER_4_0, 0x00070000, 0x00080000, 0x00090000};
    bool known = false;
    for (const uint32_t v : kKnown) {
        // The version must match a listed value exactly; 0x00070001 is refused, and *profile is
        // then left as it was.
        known = known || v == version;
    }
    if (profile == nullptr || !known) {
        return E_INVALIDARG;
    }
    *profile = std::make_unique<WmProfile>(version);
    return S_OK;
}
