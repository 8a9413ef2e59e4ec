// The codec layer's drivers in the Windows build: the system's (msacm32).
// Each of the stand-in's drivers none of whose format tags a system driver
// offers is added to them, local to the process, before the first
// enumeration (under Wine: the Windows Media Audio one, whose format list the
// codec search of the Windows Media output reads; IEEE float and the other
// formats the system lacks are decoded by the stand-in's stream anyway).
#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/acm/acm_driver.h"
#include "platform/acm/acm_format_text.h"
#include "platform/acm/acm_platform_drivers.h"
#include "platform/acm/win32/msacm32.h"

namespace {

// Turns an MMRESULT from the msacm32 functions into the HRESULT this layer's callers expect.
HRESULT result(uint32_t code) {
    return code == MMSYSERR_NOERROR ? S_OK : acmResult(code);
}

// Copies the definition into the form msacm32 serves, so the caller's definition need not outlive
// the call. Each format gets a text at the same index in formatNames.
msacm32::LocalDriver plain(const AcmDriverDefinition& definition) {
    msacm32::LocalDriver driver;
    driver.shortName = definition.shortName;
    driver.longName = definition.longName;
    driver.support = definition.support;
    for (const AcmDriverDefinition::FormatTag& tag : definition.tags) {
        msacm32::LocalDriver::Tag plainTag{tag.tag, tag.name, tag.formats, {}};
        for (const std::vector<uint8_t>& format : tag.formats) {
            WAVEFORMATEX record{};
            // Takes at most the 18 header bytes; a 16-byte PCM record leaves cbSize at the zero it
            // was initialised with.
            std::memcpy(&record, format.data(), std::min(format.size(), size_t{18}));
            char text[128];
            describeAcmFormat(text, sizeof text, record);
            plainTag.formatNames.emplace_back(text);
        }
        driver.tags.push_back(std::move(plainTag));
    }
    return driver;
}

// Owns the records of the drivers added from this process. The lock covers the list and also the
// slot tables in msacm32, which rely on the caller to serialise adding and removing.
struct LocalDrivers {
    std::mutex lock;
    // Kept where they are while the system may ask them.
    std::list<std::pair<void*, msacm32::LocalDriver>> added;

    // The entry is put in the list first, so that the address given to the system is already its
    // final one. On failure the id is null and the entry is dropped again.
    HRESULT add(const AcmDriverDefinition& definition, void** id) {
        std::lock_guard<std::mutex> hold(lock);
        added.emplace_back(nullptr, plain(definition));
        const uint32_t r = msacm32::driverAdd(&added.back().first, &added.back().second);
        *id = added.back().first;
        if (r != MMSYSERR_NOERROR) {
            added.pop_back();
        }
        return result(r);
    }

    HRESULT remove(void* id) {
        std::lock_guard<std::mutex> hold(lock);
        const uint32_t r = msacm32::driverRemove(id);
        // The record goes only after the system has released the driver; until then a slot still
        // points to it. An id that was not added here matches no entry.
        if (r == MMSYSERR_NOERROR) {
            added.remove_if([&](const auto& entry) { return entry.first == id; });
        }
        return result(r);
    }
};

// Built on first use, which makes it ready whichever function of this layer is called first.
LocalDrivers& localDrivers() {
    static LocalDrivers drivers;
    return drivers;
}

// Runs once per process; concurrent first callers wait until the drivers are in. A failed add is
// not tried again, and the enumeration goes on without that driver.
void addOwnDrivers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const AcmDriverDefinition& definition : platformDrivers()) {
            bool missing = true;
            for (const AcmDriverDefinition::FormatTag& tag : definition.tags) {
                // One tag that is already offered is enough to leave the whole definition out:
                // with two tags of which only the second is known, missing goes from true to false
                // and nothing is added.
                missing = missing && !msacm32::hasFormatTag(tag.tag);
            }
            void* id = nullptr;
            if (missing) {
                localDrivers().add(definition, &id);
            }
        }
    });
}

// The caller's callback and value, as the value the system passes back.
template <typename Callback>
struct Forward {
    Callback callback;
    uintptr_t instance;

    // Undoes value(). The Forward must still exist then, which holds because the enumerating
    // functions keep it on their stack until the system's enumeration returns.
    static const Forward& of(uintptr_t value) { return *reinterpret_cast<const Forward*>(value); }
    uintptr_t value() const { return reinterpret_cast<uintptr_t>(this); }
};

// Second step of the way back: the thunk in msacm32 calls this with the Forward's address, and
// this calls the caller's function with the caller's own instance. Returning false stops the
// enumeration.
bool forwardDriver(void* id, uintptr_t value, uint32_t support) {
    const auto& f = Forward<ACMDRIVERENUMCB>::of(value);
    return f.callback(static_cast<HACMDRIVERID>(id), f.instance, support);
}

bool forwardFormatTag(void* id, void* details, uintptr_t value, uint32_t support) {
    const auto& f = Forward<ACMFORMATTAGENUMCBA>::of(value);
    return f.callback(static_cast<HACMDRIVERID>(id), static_cast<ACMFORMATTAGDETAILSA*>(details),
                      f.instance, support);
}

bool forwardFormat(void* id, void* details, uintptr_t value, uint32_t support) {
    const auto& f = Forward<ACMFORMATENUMCBA>::of(value);
    return f.callback(static_cast<HACMDRIVERID>(id), static_cast<ACMFORMATDETAILSA*>(details),
                      f.instance, support);
}

}  // namespace

// The arguments are checked before addOwnDrivers, so a rejected call registers nothing.
HRESULT acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, uint32_t flags) {
    if (callback == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    if (flags != 0) {
        return acmResult(MMSYSERR_INVALFLAG);
    }
    addOwnDrivers();
    const Forward<ACMDRIVERENUMCB> f{callback, instance};
    return result(msacm32::driverEnum(&forwardDriver, f.value()));
}

HRESULT acmDriverDetailsA(HACMDRIVERID driverId, ACMDRIVERDETAILSA* details, uint32_t flags) {
    if (flags != 0) {
        return acmResult(MMSYSERR_INVALFLAG);
    }
    return result(msacm32::driverDetails(driverId, details));
}

// *driver is cleared before the flags are checked, so every failure with a valid pointer leaves a
// null handle.
HRESULT acmDriverOpen(HACMDRIVER* driver, HACMDRIVERID driverId, uint32_t flags) {
    if (driver == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    *driver = nullptr;
    if (flags != 0) {
        return acmResult(MMSYSERR_INVALFLAG);
    }
    void* opened = nullptr;
    const uint32_t r = msacm32::driverOpen(&opened, driverId);
    *driver = static_cast<HACMDRIVER>(opened);
    return result(r);
}

HRESULT acmDriverClose(HACMDRIVER driver, uint32_t flags) {
    return flags != 0 ? acmResult(MMSYSERR_INVALFLAG) : result(msacm32::driverClose(driver));
}

HRESULT acmFormatTagEnumA(HACMDRIVER driver, ACMFORMATTAGDETAILSA* details,
                          ACMFORMATTAGENUMCBA callback, uintptr_t instance, uint32_t flags) {
    if (callback == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    if (flags != 0) {
        return acmResult(MMSYSERR_INVALFLAG);
    }
    const Forward<ACMFORMATTAGENUMCBA> f{callback, instance};
    return result(msacm32::formatTagEnum(driver, details, &forwardFormatTag, f.value()));
}

// The own drivers are added first so that driver counts agree with what acmDriverEnum lists.
HRESULT acmMetrics(const void* object, uint32_t metric, void* value) {
    addOwnDrivers();
    return result(msacm32::metrics(const_cast<void*>(object), metric, value));
}

// Unlike the other enumerations, flags are not checked here but passed on, since they select which
// formats the system lists.
HRESULT acmFormatEnumA(HACMDRIVER driver, ACMFORMATDETAILSA* details, ACMFORMATENUMCBA callback,
                       uintptr_t instance, uint32_t flags) {
    if (callback == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    const Forward<ACMFORMATENUMCBA> f{callback, instance};
    return result(msacm32::formatEnum(driver, details, &forwardFormat, f.value(), flags));
}

// The definition is copied, so it may be discarded after the call. On failure *driverId is null.
HRESULT acmDriverAddLocal(HACMDRIVERID* driverId, const AcmDriverDefinition& definition) {
    if (driverId == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    void* id = nullptr;
    const HRESULT r = localDrivers().add(definition, &id);
    *driverId = static_cast<HACMDRIVERID>(id);
    return r;
}

// Goes through the shared list even for a driver added by addOwnDrivers, so its record is freed
// along with it.
HRESULT acmDriverRemove(HACMDRIVERID driverId) {
    return localDrivers().remove(driverId);
}
