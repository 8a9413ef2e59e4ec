// What the writer's interfaces add to the media types of the Windows Media
// interfaces: the profile version, the PCM subtype, and an owned copy of a
// media type.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wmsdk/wm_reader_interfaces.h"

// The profile version of CreateEmptyProfile.
constexpr uint32_t WMT_VER_4_0 = 0x00040000;

// The PCM subtype, {00000001-0000-0010-8000-00AA00389B71}.
inline constexpr AsfGuid WMMEDIASUBTYPE_PCM = waveSubtype(1);

// A media type with its format block held by value.
struct MediaTypeCopy {
    AsfGuid majortype;
    AsfGuid subtype;
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    uint32_t sampleSize = 0;
    AsfGuid formattype;
    std::vector<uint8_t> format;

    static MediaTypeCopy of(const WM_MEDIA_TYPE& type) {
        MediaTypeCopy copy;
        copy.majortype = type.majortype;
        copy.subtype = type.subtype;
        copy.fixedSizeSamples = type.bFixedSizeSamples != 0;
        copy.temporalCompression = type.bTemporalCompression != 0;
        copy.sampleSize = type.lSampleSize;
        copy.formattype = type.formattype;
        if (type.pbFormat != nullptr) {
            copy.format.assign(type.pbFormat, type.pbFormat + type.cbFormat);
        }
        return copy;
    }
};
