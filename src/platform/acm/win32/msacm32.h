// The system's codec layer (msacm32) with plain types, so the callers need not
// see <windows.h>. Handles are the system's; the detail records are the ANSI
// records of platform/acm/acm_driver.h, whose layout is the system's; results
// are the system's MMRESULTs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msacm32 {

// The enumeration callbacks: true to go on.
using DriverCallback = bool (*)(void* driverId, uintptr_t instance, uint32_t support);
using DetailsCallback = bool (*)(void* driverId, void* details, uintptr_t instance,
                                 uint32_t support);

uint32_t driverEnum(DriverCallback callback, uintptr_t instance);
uint32_t driverDetails(void* driverId, void* details);
uint32_t driverOpen(void** driver, void* driverId);
uint32_t driverClose(void* driver);
uint32_t formatTagEnum(void* driver, void* details, DetailsCallback callback, uintptr_t instance);
uint32_t formatEnum(void* driver, void* details, DetailsCallback callback, uintptr_t instance,
                    uint32_t flags);
uint32_t metrics(void* object, uint32_t metric, void* value);
// Whether a driver of the system offers the format tag.
bool hasFormatTag(uint16_t tag);

// A driver of this process, served by a driver function: its names, its
// support bits and the formats of each of its tags (whole records) with
// their texts.
struct LocalDriver {
    struct Tag {
        uint16_t tag = 0;
        std::string name;
        std::vector<std::vector<uint8_t>> formats;
        std::vector<std::string> formatNames;  // one per format
    };
    std::string shortName;
    std::string longName;
    uint32_t support = 0;
    std::vector<Tag> tags;
};
// acmDriverAdd with ACM_DRIVERADDF_FUNCTION | ACM_DRIVERADDF_LOCAL: a driver
// function that answers the details of driver, which must stay as it is
// until the driver is removed. Up to 16 at a time; not thread-safe (the
// caller serialises adding and removing).
uint32_t driverAdd(void** driverId, const LocalDriver* driver);
uint32_t driverRemove(void* driverId);

// Records are given with their size: the system reads 18 bytes and no more
// extra bytes than given (cbSize is cut to them; PCM has none).

// acmFormatSuggest: target (a WAVEFORMATEX, with the fields flags name)
// gets the format the system suggests for source, 18 bytes.
uint32_t formatSuggest(const void* source, size_t sourceSize, void* target, uint32_t flags);

// acmStreamOpen of a synchronous stream between the records (query: only
// whether it can be opened; *stream stays null).
uint32_t streamOpen(void** stream, const void* source, size_t sourceSize, const void* target,
                    size_t targetSize, bool query);
uint32_t streamSize(void* stream, uint32_t bytes, uint32_t* result, uint32_t flags);
// One conversion: prepares a header for the buffers, converts with flags
// and unprepares it; *sourceUsed and *targetUsed receive what it used.
uint32_t streamConvert(void* stream, const uint8_t* source, uint32_t sourceBytes, uint8_t* target,
                       uint32_t targetRoom, uint32_t flags, uint32_t* sourceUsed,
                       uint32_t* targetUsed);
void streamClose(void* stream);

}  // namespace msacm32
