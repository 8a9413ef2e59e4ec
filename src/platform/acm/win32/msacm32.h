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

}  // namespace msacm32
