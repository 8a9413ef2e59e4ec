/*
 * Wraps the ACM API in functions on plain types, and lets this process register drivers of its
 * own. Enumerations pass a Callback on the stack through the system to a thunk, which calls the
 * caller's function. driverAdd ties a LocalDriver to a slot and registers that slot's driverProc;
 * the system's messages then run through serve to the functions that fill in the detail records.
 * The slot tables are plain globals without a lock. Streams are opened without a callback, so a
 * conversion is finished when streamConvert returns.
 */
#include "platform/acm/win32/msacm32.h"

#include <windows.h>
// After windows.h, which they need.
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <cstring>

namespace msacm32 {

namespace {

// The messages a codec driver's function gets (the driver interface's own).
constexpr UINT kDriverDetails = DRV_USER + 0x2000 + 10;
constexpr UINT kFormatTagDetails = DRV_USER + 0x2000 + 25;
constexpr UINT kFormatDetails = DRV_USER + 0x2000 + 26;
// These values are compared with the flags only after masking with the matching QUERYMASK, since
// other bits may be set beside the query kind.
constexpr DWORD kTagByIndex = 0, kTagByTag = 1, kTagLargest = 2;
constexpr DWORD kFormatByIndex = 0, kFormatByFormat = 1;
// Stored little-endian, the bytes are 61 75 64 63, which read audc in memory.
constexpr DWORD kFourccAudc = 0x63647561;

// Carries the caller's function and value through the system's single instance argument. Only one
// of driver and details is set, matching the thunk that is passed along with it; the other stays
// null and must not be called.
struct Callback {
    DriverCallback driver = nullptr;
    DetailsCallback details = nullptr;
    uintptr_t instance = 0;
};

// The system needs a CALLBACK function returning BOOL, so the thunk unpacks the Callback from
// instance and turns bool into TRUE or FALSE. FALSE ends the enumeration.
BOOL CALLBACK driverThunk(HACMDRIVERID id, DWORD_PTR instance, DWORD support) {
    const auto* c = reinterpret_cast<const Callback*>(instance);
    return c->driver(id, c->instance, support) ? TRUE : FALSE;
}

BOOL CALLBACK tagThunk(HACMDRIVERID id, LPACMFORMATTAGDETAILSA details, DWORD_PTR instance,
                       DWORD support) {
    const auto* c = reinterpret_cast<const Callback*>(instance);
    return c->details(id, details, c->instance, support) ? TRUE : FALSE;
}

BOOL CALLBACK formatThunk(HACMDRIVERID id, LPACMFORMATDETAILSA details, DWORD_PTR instance,
                          DWORD support) {
    const auto* c = reinterpret_cast<const Callback*>(instance);
    return c->details(id, details, c->instance, support) ? TRUE : FALSE;
}

// Converts with the terminating zero included (length -1). Text that does not fit makes the
// conversion return 0, and the target then becomes an empty string instead of an unterminated
// piece.
void copyWide(WCHAR* target, size_t units, const std::string& text) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, target, static_cast<int>(units));
    if (n == 0 && units > 0) {
        target[0] = 0;
    }
}

// Starts from 18 bytes, the size of a WAVEFORMATEX, so a tag with no formats or only 16-byte PCM
// records still reports room for a full header.
DWORD largest(const LocalDriver::Tag& tag) {
    size_t size = sizeof(WAVEFORMATEX);
    for (const auto& format : tag.formats) {
        size = std::max(size, format.size());
    }
    return static_cast<DWORD>(size);
}

// Fills a complete local record first and copies only as much as the caller's cbStruct allows. A
// caller that gives a smaller cbStruct gets just that many bytes, with cbStruct in the copy
// telling the same size.
LRESULT driverDetailsOf(const LocalDriver& d, ACMDRIVERDETAILSW* details) {
    ACMDRIVERDETAILSW filled{};
    filled.cbStruct = std::min<DWORD>(details->cbStruct, sizeof filled);
    filled.fccType = kFourccAudc;
    filled.wMid = 1;
    filled.wPid = 1;
    filled.vdwACM = 0x04000000;
    filled.vdwDriver = 0x01000000;
    filled.fdwSupport = d.support;
    filled.cFormatTags = static_cast<DWORD>(d.tags.size());
    copyWide(filled.szShortName, ACMDRIVERDETAILS_SHORTNAME_CHARS, d.shortName);
    copyWide(filled.szLongName, ACMDRIVERDETAILS_LONGNAME_CHARS, d.longName);
    std::memcpy(details, &filled, filled.cbStruct);
    return MMSYSERR_NOERROR;
}

// Finds the tag by index, by value or by largest format, then fills in the record. The index is
// written back too, so a search by tag also tells the caller the tag's position for later queries.
LRESULT formatTagDetailsOf(const LocalDriver& d, ACMFORMATTAGDETAILSW* details, DWORD flags) {
    const LocalDriver::Tag* found = nullptr;
    size_t index = 0;
    switch (flags & ACM_FORMATTAGDETAILSF_QUERYMASK) {
        case kTagByIndex:
            index = details->dwFormatTagIndex;
            found = index < d.tags.size() ? &d.tags[index] : nullptr;
            break;
        case kTagByTag:
        case kTagLargest:
            for (size_t i = 0; i < d.tags.size(); ++i) {
                // Only the largest-size query treats WAVE_FORMAT_UNKNOWN as a wildcard over the
                // driver's tags; a query by tag needs an exact match.
                const bool any = details->dwFormatTag == WAVE_FORMAT_UNKNOWN &&
                                 (flags & ACM_FORMATTAGDETAILSF_QUERYMASK) == kTagLargest;
                // The strict comparison keeps the earlier tag on a tie: with largest sizes 18, 50
                // and 50, the result is index 1.
                if ((any || d.tags[i].tag == details->dwFormatTag) &&
                    (found == nullptr || largest(d.tags[i]) > largest(*found))) {
                    found = &d.tags[i];
                    index = i;
                }
            }
            break;
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
    // Reached for an index past the end as well as for a tag this driver does not have.
    if (found == nullptr) {
        return ACMERR_NOTPOSSIBLE;
    }
    details->dwFormatTagIndex = static_cast<DWORD>(index);
    details->dwFormatTag = found->tag;
    details->cbFormatSize = largest(*found);
    details->fdwSupport = d.support;
    details->cStandardFormats = static_cast<DWORD>(found->formats.size());
    copyWide(details->szFormatTag, ACMFORMATTAGDETAILS_FORMATTAG_CHARS, found->name);
    return MMSYSERR_NOERROR;
}

// The first tag that matches decides the answer: the loop body returns in every case once past the
// continue. A query by format may name its tag in pwfx alone, so either field is accepted there.
LRESULT formatDetailsOf(const LocalDriver& d, ACMFORMATDETAILSW* details, DWORD flags) {
    if (details->pwfx == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    for (const LocalDriver::Tag& tag : d.tags) {
        if (tag.tag != details->dwFormatTag &&
            !((flags & ACM_FORMATDETAILSF_QUERYMASK) == kFormatByFormat &&
              tag.tag == details->pwfx->wFormatTag)) {
            continue;
        }
        // One past the last format means not found; a search without a match leaves it so, and the
        // range check below turns it into ACMERR_NOTPOSSIBLE.
        size_t index = tag.formats.size();
        if ((flags & ACM_FORMATDETAILSF_QUERYMASK) == kFormatByIndex) {
            index = details->dwFormatIndex;
        } else if ((flags & ACM_FORMATDETAILSF_QUERYMASK) == kFormatByFormat) {
            for (size_t i = 0; i < tag.formats.size(); ++i) {
                const std::vector<uint8_t>& candidate = tag.formats[i];
                // The size is tested first so that memcmp reads no further than the cbwfx bytes
                // the caller vouches for. The whole stored record must match, codec-specific bytes
                // included.
                if (details->cbwfx >= candidate.size() &&
                    std::memcmp(candidate.data(), details->pwfx, candidate.size()) == 0) {
                    index = i;
                }
            }
        } else {
            return MMSYSERR_NOTSUPPORTED;
        }
        if (index >= tag.formats.size()) {
            return ACMERR_NOTPOSSIBLE;
        }
        const std::vector<uint8_t>* format = &tag.formats[index];
        // Needed for a query by index, where nothing has yet compared the caller's buffer with the
        // record about to be copied into it.
        if (details->cbwfx < format->size()) {
            return MMSYSERR_INVALPARAM;
        }
        std::memcpy(details->pwfx, format->data(), format->size());
        details->dwFormatTag = tag.tag;
        details->fdwSupport = d.support;
        // A format without a text of its own gets an empty string.
        copyWide(details->szFormat, ACMFORMATDETAILS_FORMAT_CHARS,
                 index < tag.formatNames.size() ? tag.formatNames[index] : std::string());
        return MMSYSERR_NOERROR;
    }
    return ACMERR_NOTPOSSIBLE;
}

// A driver function knows its driver by its slot: a function driver is
// given no value of its own.
constexpr size_t kSlots = 16;
const LocalDriver* slots[kSlots] = {};

// Answers one driver message. The load, open and close group returns 1 without touching d; the
// detail messages dereference it, so the slot must be filled by then. Unknown messages from
// DRV_USER up get an error code, lower ones 0.
LRESULT serve(const LocalDriver* d, UINT message, LPARAM param1, LPARAM param2) {
    switch (message) {
        case DRV_LOAD:
        case DRV_FREE:
        case DRV_ENABLE:
        case DRV_DISABLE:
        case DRV_CLOSE:
        case DRV_OPEN:  // its value is the driver's id: one instance serves every open
            return 1;
        case kDriverDetails:
            return driverDetailsOf(*d, reinterpret_cast<ACMDRIVERDETAILSW*>(param1));
        case kFormatTagDetails:
            return formatTagDetailsOf(*d, reinterpret_cast<ACMFORMATTAGDETAILSW*>(param1),
                                      static_cast<DWORD>(param2));
        case kFormatDetails:
            return formatDetailsOf(*d, reinterpret_cast<ACMFORMATDETAILSW*>(param1),
                                   static_cast<DWORD>(param2));
        default:
            return message >= DRV_USER ? MMSYSERR_NOTSUPPORTED : 0;
    }
}

// The slot number is a template argument, so each instance is a distinct function that finds its
// own driver without any value from the system.
template <size_t slot>
LRESULT CALLBACK driverProc(DWORD_PTR, HDRVR, UINT message, LPARAM param1, LPARAM param2) {
    return serve(slots[slot], message, param1, param2);
}

// Entry i must be driverProc<i>, and there must be kSlots of them: driverAdd registers
// kProcs[slot] after filling slots[slot].
constexpr DRIVERPROC kProcs[kSlots] = {
    &driverProc<0>,  &driverProc<1>,  &driverProc<2>,  &driverProc<3>,
    &driverProc<4>,  &driverProc<5>,  &driverProc<6>,  &driverProc<7>,
    &driverProc<8>,  &driverProc<9>,  &driverProc<10>, &driverProc<11>,
    &driverProc<12>, &driverProc<13>, &driverProc<14>, &driverProc<15>,
};
// The system's id for each used slot, by which driverRemove finds the slot again.
HACMDRIVERID slotIds[kSlots] = {};

// Makes a writable copy of at least 18 bytes, with cbSize limited to what was given. A 16-byte PCM
// record grows to 18 with cbSize 0; a 50-byte record that claims 100 extra bytes gets cbSize 32.
std::vector<BYTE> record(const void* bytes, size_t size) {
    std::vector<BYTE> copy(std::max(size, sizeof(WAVEFORMATEX)), 0);
    std::memcpy(copy.data(), bytes, size);
    auto* format = reinterpret_cast<WAVEFORMATEX*>(copy.data());
    const size_t extra = size - std::min(size, sizeof(WAVEFORMATEX));
    if (format->wFormatTag == WAVE_FORMAT_PCM) {
        format->cbSize = 0;
    } else if (format->cbSize > extra) {
        format->cbSize = static_cast<WORD>(extra);
    }
    return copy;
}

}  // namespace

// The Callback can live on the stack because acmDriverEnum makes its calls before it returns.
uint32_t driverEnum(DriverCallback callback, uintptr_t instance) {
    Callback c;
    c.driver = callback;
    c.instance = instance;
    return acmDriverEnum(&driverThunk, reinterpret_cast<DWORD_PTR>(&c), 0);
}

uint32_t driverDetails(void* driverId, void* details) {
    return acmDriverDetailsA(static_cast<HACMDRIVERID>(driverId),
                             static_cast<ACMDRIVERDETAILSA*>(details), 0);
}

uint32_t driverOpen(void** driver, void* driverId) {
    HACMDRIVER opened = nullptr;
    const MMRESULT r = acmDriverOpen(&opened, static_cast<HACMDRIVERID>(driverId), 0);
    *driver = r == MMSYSERR_NOERROR ? opened : nullptr;
    return r;
}

uint32_t driverClose(void* driver) {
    return acmDriverClose(static_cast<HACMDRIVER>(driver), 0);
}

uint32_t formatTagEnum(void* driver, void* details, DetailsCallback callback, uintptr_t instance) {
    Callback c;
    c.details = callback;
    c.instance = instance;
    return acmFormatTagEnumA(static_cast<HACMDRIVER>(driver),
                             static_cast<ACMFORMATTAGDETAILSA*>(details), &tagThunk,
                             reinterpret_cast<DWORD_PTR>(&c), 0);
}

uint32_t formatEnum(void* driver, void* details, DetailsCallback callback, uintptr_t instance,
                    uint32_t flags) {
    Callback c;
    c.details = callback;
    c.instance = instance;
    return acmFormatEnumA(static_cast<HACMDRIVER>(driver), static_cast<ACMFORMATDETAILSA*>(details),
                          &formatThunk, reinterpret_cast<DWORD_PTR>(&c), flags);
}

uint32_t metrics(void* object, uint32_t metric, void* value) {
    return acmMetrics(static_cast<HACMOBJ>(object), metric, value);
}

// A null driver handle asks the installed drivers in general, not one opened driver.
bool hasFormatTag(uint16_t tag) {
    ACMFORMATTAGDETAILSA details{};
    details.cbStruct = sizeof details;
    details.dwFormatTag = tag;
    return acmFormatTagDetailsA(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) ==
           MMSYSERR_NOERROR;
}

uint32_t driverAdd(void** driverId, const LocalDriver* driver) {
    *driverId = nullptr;
    size_t slot = 0;
    while (slot < kSlots && slots[slot] != nullptr) {
        ++slot;
    }
    // With the slots used up, the call fails before the system is asked, and *driverId stays null.
    if (slot == kSlots) {
        return MMSYSERR_NOMEM;
    }
    // The slot is filled before acmDriverAddA, since the system may send the new function messages
    // before that call returns. A failed add empties it again.
    slots[slot] = driver;
    HACMDRIVERID added = nullptr;
    const MMRESULT r =
        acmDriverAddA(&added, GetModuleHandleW(nullptr), reinterpret_cast<LPARAM>(kProcs[slot]), 0,
                      ACM_DRIVERADDF_FUNCTION | ACM_DRIVERADDF_LOCAL);
    if (r != MMSYSERR_NOERROR) {
        slots[slot] = nullptr;
        return r;
    }
    slotIds[slot] = added;
    *driverId = added;
    return r;
}

uint32_t driverRemove(void* driverId) {
    const MMRESULT r = acmDriverRemove(static_cast<HACMDRIVERID>(driverId), 0);
    // The slot is released only when the system has let the driver go; after a failure its
    // function may still be called and needs its LocalDriver.
    for (size_t slot = 0; r == MMSYSERR_NOERROR && slot < kSlots; ++slot) {
        if (slotIds[slot] == driverId) {
            slotIds[slot] = nullptr;
            slots[slot] = nullptr;
        }
    }
    return r;
}

// The target's size is passed as 18 bytes, so the suggestion has no room for codec-specific bytes.
uint32_t formatSuggest(const void* source, size_t sourceSize, void* target, uint32_t flags) {
    std::vector<BYTE> from = record(source, sourceSize);
    return acmFormatSuggest(nullptr, reinterpret_cast<WAVEFORMATEX*>(from.data()),
                            static_cast<WAVEFORMATEX*>(target), sizeof(WAVEFORMATEX), flags);
}

uint32_t streamOpen(void** stream, const void* source, size_t sourceSize, const void* target,
                    size_t targetSize, bool query) {
    std::vector<BYTE> from = record(source, sourceSize);
    std::vector<BYTE> to = record(target, targetSize);
    HACMSTREAM opened = nullptr;
    // A query passes no handle to fill, so opened stays null even on success. NONREALTIME also
    // admits conversions that a driver cannot do in real time.
    const MMRESULT r = acmStreamOpen(
        query ? nullptr : &opened, nullptr, reinterpret_cast<WAVEFORMATEX*>(from.data()),
        reinterpret_cast<WAVEFORMATEX*>(to.data()), nullptr, 0, 0,
        ACM_STREAMOPENF_NONREALTIME | (query ? ACM_STREAMOPENF_QUERY : 0));
    *stream = r == MMSYSERR_NOERROR ? opened : nullptr;
    return r;
}

uint32_t streamSize(void* stream, uint32_t bytes, uint32_t* result, uint32_t flags) {
    // Starts at zero so that *result is defined even if the system fails without writing a size.
    DWORD size = 0;
    const MMRESULT r = acmStreamSize(static_cast<HACMSTREAM>(stream), bytes, &size, flags);
    *result = size;
    return r;
}

uint32_t streamConvert(void* stream, const uint8_t* source, uint32_t sourceBytes, uint8_t* target,
                       uint32_t targetRoom, uint32_t flags, uint32_t* sourceUsed,
                       uint32_t* targetUsed) {
    const auto handle = static_cast<HACMSTREAM>(stream);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = const_cast<uint8_t*>(source);
    header.cbSrcLength = sourceBytes;
    header.pbDst = target;
    header.cbDstLength = targetRoom;
    *sourceUsed = 0;
    *targetUsed = 0;
    // If preparing fails, there is nothing to unprepare and both counts stay 0.
    MMRESULT r = acmStreamPrepareHeader(handle, &header, 0);
    if (r != MMSYSERR_NOERROR) {
        return r;
    }
    // Unpreparing follows even a failed conversion, because the header is a local that ends with
    // this call. The result returned is the conversion's, not that of unpreparing.
    r = acmStreamConvert(handle, &header, flags);
    *sourceUsed = header.cbSrcLengthUsed;
    *targetUsed = header.cbDstLengthUsed;
    // The lengths the header was prepared with are the ones it is unprepared with.
    header.cbSrcLength = sourceBytes;
    header.cbDstLength = targetRoom;
    acmStreamUnprepareHeader(handle, &header, 0);
    return r;
}

void streamClose(void* stream) {
    acmStreamClose(static_cast<HACMSTREAM>(stream), 0);
}

}  // namespace msacm32
