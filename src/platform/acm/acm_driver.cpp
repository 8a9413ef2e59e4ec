/*
 * Keeps one process-wide registry of drivers and of the handles opened on them, and answers the
 * enumeration, detail and metric calls from the definitions stored there. Driver ids and handles
 * are the addresses of registry objects, so a call that is given one looks it up among the known
 * addresses before reading through it. Tags and formats are listed through a handle from
 * acmDriverOpen, while details need just the driver id. A definition's failure codes are returned
 * before the caller's record is filled.
 */
#include "platform/acm/acm_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

#include "platform/acm/acm_format_text.h"
#include "platform/acm/acm_platform_drivers.h"

// Its address serves as the HACMDRIVERID, so an entry must not move; the registry's containers
// hold it by unique_ptr, which keeps the address fixed.
struct AcmDriverEntry {
    AcmDriverDefinition definition;
};

// Its address is the HACMDRIVER. entry is not owned; acmDriverRemove drops the handles of a driver
// before the driver itself, which keeps entry valid while the handle exists.
struct AcmOpenDriver {
    AcmDriverEntry* entry;
};

namespace {

constexpr uint32_t kFourccAudc = 0x63647561;  // 'audc'

struct Registry {
    // Guards local and open; platform is filled in the constructor and not changed later. The
    // mutex is not recursive, and drivers, isDriver and openEntry take it themselves, so none of
    // them may be called while it is held.
    std::mutex lock;
    std::list<std::unique_ptr<AcmDriverEntry>> local;  // newest first
    std::vector<std::unique_ptr<AcmDriverEntry>> platform;
    std::list<std::unique_ptr<AcmOpenDriver>> open;

    Registry() {
        for (const AcmDriverDefinition& definition : platformDrivers()) {
            platform.push_back(std::make_unique<AcmDriverEntry>(AcmDriverEntry{definition}));
        }
    }

    // Every driver in enumeration order: the local ones, then the platform's.
    std::vector<AcmDriverEntry*> drivers() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<AcmDriverEntry*> all;
        for (const auto& entry : local) {
            all.push_back(entry.get());
        }
        for (const auto& entry : platform) {
            all.push_back(entry.get());
        }
        return all;
    }

    // Compares addresses without reading through id, so null or a pointer to something else simply
    // gives false.
    bool isDriver(const void* id) {
        const std::vector<AcmDriverEntry*> all = drivers();
        return std::find(all.begin(), all.end(), id) != all.end();
    }

    AcmDriverEntry* openEntry(const void* handle) {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& opened : open) {
            if (opened.get() == handle) {
                return opened->entry;
            }
        }
        return nullptr;
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

HRESULT error(uint32_t code) {
    return acmResult(code);
}

void copyText(char* target, size_t size, const char* text) {
    std::snprintf(target, size, "%s", text == nullptr ? "" : text);
}

uint32_t largestRecord(const AcmDriverDefinition::FormatTag& tag) {
    // Starting at 18, the size of a bare WAVEFORMATEX, makes a tag without formats report 18
    // rather than 0.
    size_t largest = 18;
    for (const auto& format : tag.formats) {
        largest = std::max(largest, format.size());
    }
    return static_cast<uint32_t>(largest);
}

uint32_t largestRecord(const AcmDriverDefinition& definition) {
    uint32_t largest = 0;
    for (const auto& tag : definition.tags) {
        largest = std::max(largest, largestRecord(tag));
    }
    return largest;
}

}  // namespace

HRESULT acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, uint32_t flags) {
    if (callback == nullptr) {
        return error(MMSYSERR_INVALPARAM);
    }
    if (flags != 0) {
        return error(MMSYSERR_INVALFLAG);
    }
    // The loop runs over a copied list with the lock released, so a callback can open the driver
    // it is given without a deadlock.
    for (AcmDriverEntry* entry : registry().drivers()) {
        if (!callback(entry, instance, entry->definition.support)) {
            break;
        }
    }
    return S_OK;
}

HRESULT acmDriverDetailsA(HACMDRIVERID driverId, ACMDRIVERDETAILSA* details, uint32_t flags) {
    if (!registry().isDriver(driverId)) {
        return error(MMSYSERR_INVALHANDLE);
    }
    if (details == nullptr || details->cbStruct < sizeof(ACMDRIVERDETAILSA)) {
        return error(MMSYSERR_INVALPARAM);
    }
    if (flags != 0) {
        return error(MMSYSERR_INVALFLAG);
    }
    const AcmDriverDefinition& d = driverId->definition;
    if (d.detailsError != 0) {
        return error(d.detailsError);
    }
    // The memset clears cbStruct too, so the caller's value is saved and put back; bytes past the
    // known record in a larger structure stay untouched.
    const uint32_t size = details->cbStruct;
    std::memset(details, 0, sizeof(ACMDRIVERDETAILSA));
    details->cbStruct = size;
    details->fccType = kFourccAudc;
    details->wMid = 1;
    details->wPid = 1;
    details->vdwACM = 0x04000000;
    details->vdwDriver = 0x01000000;
    details->fdwSupport = d.support;
    details->cFormatTags = static_cast<uint32_t>(d.tags.size());
    copyText(details->szShortName, sizeof details->szShortName, d.shortName);
    copyText(details->szLongName, sizeof details->szLongName, d.longName);
    return S_OK;
}

HRESULT acmDriverOpen(HACMDRIVER* driver, HACMDRIVERID driverId, uint32_t flags) {
    if (driver == nullptr) {
        return error(MMSYSERR_INVALPARAM);
    }
    *driver = nullptr;
    // From here on each failure leaves the caller with a null handle.
    if (!registry().isDriver(driverId)) {
        return error(MMSYSERR_INVALHANDLE);
    }
    if (flags != 0) {
        return error(MMSYSERR_INVALFLAG);
    }
    if (driverId->definition.openError != 0) {
        return error(driverId->definition.openError);
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.open.push_back(std::make_unique<AcmOpenDriver>(AcmOpenDriver{driverId}));
    *driver = r.open.back().get();
    return S_OK;
}

HRESULT acmDriverClose(HACMDRIVER driver, uint32_t flags) {
    if (flags != 0) {
        return error(MMSYSERR_INVALFLAG);
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (auto it = r.open.begin(); it != r.open.end(); ++it) {
        if (it->get() == driver) {
            r.open.erase(it);
            return S_OK;
        }
    }
    return error(MMSYSERR_INVALHANDLE);
}

HRESULT acmFormatTagEnumA(HACMDRIVER driver, ACMFORMATTAGDETAILSA* details,
                          ACMFORMATTAGENUMCBA callback, uintptr_t instance, uint32_t flags) {
    AcmDriverEntry* entry = registry().openEntry(driver);
    if (entry == nullptr) {
        return error(MMSYSERR_INVALHANDLE);
    }
    if (details == nullptr || details->cbStruct < sizeof(ACMFORMATTAGDETAILSA) ||
        callback == nullptr) {
        return error(MMSYSERR_INVALPARAM);
    }
    if (flags != 0) {
        return error(MMSYSERR_INVALFLAG);
    }
    const AcmDriverDefinition& d = entry->definition;
    if (d.formatTagEnumError != 0) {
        return error(d.formatTagEnumError);
    }
    for (size_t i = 0; i < d.tags.size(); ++i) {
        const AcmDriverDefinition::FormatTag& tag = d.tags[i];
        details->dwFormatTagIndex = static_cast<uint32_t>(i);
        details->dwFormatTag = tag.tag;
        details->cbFormatSize = largestRecord(tag);
        details->fdwSupport = d.support;
        details->cStandardFormats = static_cast<uint32_t>(tag.formats.size());
        copyText(details->szFormatTag, sizeof details->szFormatTag, tag.name);
        // The callback gets the driver's id, not the open handle. The same details record is
        // refilled for the next tag, so a callback that wants to keep it must copy it.
        if (!callback(entry, details, instance, d.support)) {
            break;
        }
    }
    return S_OK;
}

HRESULT acmMetrics(const void* object, uint32_t metric, void* value) {
    if (value == nullptr) {
        return error(MMSYSERR_INVALPARAM);
    }
    Registry& r = registry();
    std::vector<AcmDriverEntry*> drivers;
    // Null selects every driver; otherwise the pointer is tried as an open handle and then as a
    // driver id. value is written only on success.
    if (object == nullptr) {
        drivers = r.drivers();
    } else if (AcmDriverEntry* opened = r.openEntry(object)) {
        drivers = {opened};
    } else if (r.isDriver(object)) {
        drivers = {static_cast<AcmDriverEntry*>(const_cast<void*>(object))};
    } else {
        return error(MMSYSERR_INVALHANDLE);
    }
    uint32_t result = 0;
    switch (metric) {
        case ACM_METRIC_COUNT_DRIVERS:
            result = static_cast<uint32_t>(drivers.size());
            break;
        case ACM_METRIC_MAX_SIZE_FORMAT:
            for (const AcmDriverEntry* entry : drivers) {
                result = std::max(result, largestRecord(entry->definition));
            }
            break;
        default:
            return error(ACMERR_NOTPOSSIBLE);
    }
    std::memcpy(value, &result, sizeof result);
    return S_OK;
}

HRESULT acmFormatEnumA(HACMDRIVER driver, ACMFORMATDETAILSA* details, ACMFORMATENUMCBA callback,
                       uintptr_t instance, uint32_t flags) {
    AcmDriverEntry* entry = registry().openEntry(driver);
    if (entry == nullptr) {
        return error(MMSYSERR_INVALHANDLE);
    }
    if (details == nullptr || details->cbStruct < sizeof(ACMFORMATDETAILSA) ||
        details->pwfx == nullptr || details->cbwfx < 18 || callback == nullptr) {
        return error(MMSYSERR_INVALPARAM);
    }
    if ((flags & ~ACM_FORMATENUMF_WFORMATTAG) != 0) {
        return error(MMSYSERR_INVALFLAG);
    }
    const AcmDriverDefinition& d = entry->definition;
    if (d.formatEnumError != 0) {
        return error(d.formatEnumError);
    }
    const bool byTag = (flags & ACM_FORMATENUMF_WFORMATTAG) != 0;
    // Read before the loop, because each format copied into pwfx overwrites the tag the caller
    // asked for.
    const uint16_t wanted = details->pwfx->wFormatTag;
    for (const AcmDriverDefinition::FormatTag& tag : d.tags) {
        // A tag that the driver does not have is no error: the loop skips everything and the
        // result is S_OK without a callback.
        if ((byTag && tag.tag != wanted) || tag.formats.empty()) {
            continue;
        }
        // The buffer is checked against the tag's largest record before any of its formats is
        // copied: with cbwfx 18 and records of 18 and 28 bytes, neither is reported. Without the
        // tag flag, formats of earlier tags may have been reported already.
        if (largestRecord(tag) > details->cbwfx) {
            return error(MMSYSERR_INVALPARAM);
        }
        for (size_t i = 0; i < tag.formats.size(); ++i) {
            const std::vector<uint8_t>& format = tag.formats[i];
            std::memcpy(details->pwfx, format.data(), format.size());
            details->dwFormatIndex = static_cast<uint32_t>(i);
            details->dwFormatTag = tag.tag;
            details->fdwSupport = d.support;
            describeAcmFormat(details->szFormat, sizeof details->szFormat, *details->pwfx);
            // Returning rather than breaking ends the outer loop over the tags as well.
            if (!callback(entry, details, instance, d.support)) {
                return S_OK;
            }
        }
    }
    return S_OK;
}

HRESULT acmDriverAddLocal(HACMDRIVERID* driverId, const AcmDriverDefinition& definition) {
    if (driverId == nullptr) {
        return error(MMSYSERR_INVALPARAM);
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    // The definition is copied, but its names are plain pointers, so their text must outlive the
    // entry. The front position puts the newest driver first in the enumeration.
    r.local.push_front(std::make_unique<AcmDriverEntry>(AcmDriverEntry{definition}));
    *driverId = r.local.front().get();
    return S_OK;
}

HRESULT acmDriverRemove(HACMDRIVERID driverId) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    // Only local drivers are searched; a platform driver's id gives MMSYSERR_INVALHANDLE.
    for (auto it = r.local.begin(); it != r.local.end(); ++it) {
        if (it->get() == driverId) {
            // The handles go first because they point at the entry; erasing the entry alone would
            // leave them in the open list with a dangling pointer.
            r.open.remove_if([&](const auto& opened) { return opened->entry == driverId; });
            r.local.erase(it);
            return S_OK;
        }
    }
    return error(MMSYSERR_INVALHANDLE);
}
