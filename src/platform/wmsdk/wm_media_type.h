// The media type record of the Windows Media interfaces, its GUIDs, and an
// owned copy of one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wmsdk/asf_guid.h"
#include "platform/wmsdk/unknown.h"

// The profile version of CreateEmptyProfile.
constexpr uint32_t WMT_VER_4_0 = 0x00040000;

// A media type: its major type and subtype, and a format block (a
// WAVEFORMATEX for audio) at pbFormat.
struct WM_MEDIA_TYPE {
    AsfGuid majortype;
    AsfGuid subtype;
    int32_t bFixedSizeSamples;
    int32_t bTemporalCompression;
    uint32_t lSampleSize;
    AsfGuid formattype;
    IUnknown* pUnk;
    uint32_t cbFormat;
    uint8_t* pbFormat;
};

// {73647561-0000-0010-8000-00AA00389B71}
inline constexpr AsfGuid WMMEDIATYPE_Audio{{0x61, 0x75, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// {73646976-0000-0010-8000-00AA00389B71}
inline constexpr AsfGuid WMMEDIATYPE_Video{{0x76, 0x69, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// {00000001-0000-0010-8000-00AA00389B71}
inline constexpr AsfGuid WMMEDIASUBTYPE_PCM{{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// {05589F81-C356-11CE-BF01-00AA0055595A}
inline constexpr AsfGuid WMFORMAT_WaveFormatEx{{0x81, 0x9f, 0x58, 0x05, 0x56, 0xc3, 0xce, 0x11,
                                                0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// The subtype of a wave format tag: {TTTT0000-0000-0010-8000-00AA00389B71}.
constexpr AsfGuid waveSubtype(uint16_t formatTag) {
    return AsfGuid{{static_cast<uint8_t>(formatTag), static_cast<uint8_t>(formatTag >> 8), 0x00,
                    0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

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
