// The codec layer's drivers and their formats: enumeration of the installed
// drivers, their details, their format tags and the formats of a tag. The
// drivers are those of this platform: a PCM converter, the decoders of
// AcmStream, and a Windows Media Audio 2 encoder whose formats are those the
// Windows Media output writes. Results are the codec layer's codes, returned
// as acmResult(code).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/acm/acm_stream.h"
#include "sxconvert.h"
#include "util/hresult.h"

// acmMetrics indexes.
constexpr uint32_t ACM_METRIC_COUNT_DRIVERS = 1;
constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;
// acmFormatEnumA flags.
constexpr uint32_t ACM_FORMATENUMF_WFORMATTAG = 0x00010000;
// fdwSupport bits.
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x00000002;

struct AcmDriverEntry;
using HACMDRIVERID = AcmDriverEntry*;
struct AcmOpenDriver;
using HACMDRIVER = AcmOpenDriver*;

// The records, with the fields and sizes of the platform's ANSI forms (920,
// 72 and 152 bytes on a 32-bit target). cbStruct is set by the caller.
struct ACMDRIVERDETAILSA {
    uint32_t cbStruct;
    uint32_t fccType;  // 'audc'
    uint32_t fccComp;
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vdwACM;
    uint32_t vdwDriver;
    uint32_t fdwSupport;
    uint32_t cFormatTags;
    uint32_t cFilterTags;
    void* hicon;  // always null
    char szShortName[32];
    char szLongName[128];
    char szCopyright[80];
    char szLicensing[128];
    char szFeatures[512];
};

struct ACMFORMATTAGDETAILSA {
    uint32_t cbStruct;
    uint32_t dwFormatTagIndex;
    uint32_t dwFormatTag;
    uint32_t cbFormatSize;  // the largest record of the tag
    uint32_t fdwSupport;
    uint32_t cStandardFormats;
    char szFormatTag[48];
};

struct ACMFORMATDETAILSA {
    uint32_t cbStruct;
    uint32_t dwFormatIndex;
    uint32_t dwFormatTag;
    uint32_t fdwSupport;
    WAVEFORMATEX* pwfx;  // the caller's buffer of cbwfx bytes
    uint32_t cbwfx;
    char szFormat[128];
};

static_assert(sizeof(void*) != 4 || sizeof(ACMDRIVERDETAILSA) == 920);
static_assert(sizeof(ACMFORMATTAGDETAILSA) == 72);
static_assert(sizeof(void*) != 4 || sizeof(ACMFORMATDETAILSA) == 152);

// The callbacks return true to go on, false to stop the enumeration; the
// enumeration itself then still succeeds. instance is the caller's value.
using ACMDRIVERENUMCB = bool (*)(HACMDRIVERID driverId, uintptr_t instance, uint32_t support);
using ACMFORMATTAGENUMCBA = bool (*)(HACMDRIVERID driverId, ACMFORMATTAGDETAILSA* details,
                                     uintptr_t instance, uint32_t support);
using ACMFORMATENUMCBA = bool (*)(HACMDRIVERID driverId, ACMFORMATDETAILSA* details,
                                  uintptr_t instance, uint32_t support);

// Calls callback once per installed driver (flags must be 0).
HRESULT acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, uint32_t flags);
// Fills details (its cbStruct at least the record's size) of a driver.
HRESULT acmDriverDetailsA(HACMDRIVERID driverId, ACMDRIVERDETAILSA* details, uint32_t flags);
HRESULT acmDriverOpen(HACMDRIVER* driver, HACMDRIVERID driverId, uint32_t flags);
HRESULT acmDriverClose(HACMDRIVER driver, uint32_t flags);
// Calls callback once per format tag of the open driver; details is filled
// before each call.
HRESULT acmFormatTagEnumA(HACMDRIVER driver, ACMFORMATTAGDETAILSA* details,
                          ACMFORMATTAGENUMCBA callback, uintptr_t instance, uint32_t flags);
// object null: ACM_METRIC_MAX_SIZE_FORMAT is the largest format record of
// every driver, ACM_METRIC_COUNT_DRIVERS the number of drivers; with a driver
// (an id or an open handle) the value of that driver. Writes a uint32_t.
HRESULT acmMetrics(const void* object, uint32_t metric, void* value);
// With ACM_FORMATENUMF_WFORMATTAG, calls callback once per format of the
// driver whose tag is details->pwfx->wFormatTag (without the flag, for every
// format); before each call the format is copied into details->pwfx
// (details->cbwfx bytes must hold it) and the other fields are filled.
HRESULT acmFormatEnumA(HACMDRIVER driver, ACMFORMATDETAILSA* details, ACMFORMATENUMCBA callback,
                       uintptr_t instance, uint32_t flags);

// A driver given by its description, placed before the platform's drivers
// until it is removed (a local driver). The failure fields make the calls on
// it fail with that code (0: they succeed).
struct AcmDriverDefinition {
    struct FormatTag {
        uint16_t tag = 0;
        const char* name = "";
        // Each a whole record: 18 bytes and its cbSize extra bytes.
        std::vector<std::vector<uint8_t>> formats;
    };
    const char* shortName = "";
    const char* longName = "";
    uint32_t support = ACMDRIVERDETAILS_SUPPORTF_CODEC;
    std::vector<FormatTag> tags;
    uint32_t detailsError = 0;
    uint32_t openError = 0;
    uint32_t formatTagEnumError = 0;
    uint32_t formatEnumError = 0;
};
HRESULT acmDriverAddLocal(HACMDRIVERID* driverId, const AcmDriverDefinition& definition);
HRESULT acmDriverRemove(HACMDRIVERID driverId);
