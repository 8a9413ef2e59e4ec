/*
 * Turns the raw bytes of a wave format record into a WaveFormatInfo by reading the fields at fixed
 * offsets. Fields beyond the end of a short record keep their defaults. An extensible record first
 * takes its tag from the subformat, and the sample kind is then chosen from that tag and the bit
 * count.
 */
#include "platform/acm/wave_format_info.h"

#include <cstring>

#include "util/wave_header.h"

namespace {

// The GUID of an extensible record's subformat is the base
// XXXXXXXX-0000-0010-8000-00AA00389B71 with the format tag in its first bytes.
constexpr uint8_t kSubformatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t kExtensibleSize = 18 + 22;

SampleKind kindOf(uint16_t tag, uint16_t bits) {
    if (tag == kWaveFormatPcm) {
        switch (bits) {
            case 8:
                return SampleKind::U8;
            case 16:
                return SampleKind::S16;
            case 24:
                return SampleKind::S24;
            case 32:
                return SampleKind::S32;
            default:
                return SampleKind::None;
        }
    }
    if (tag == kWaveFormatIeeeFloat) {
        return bits == 32 ? SampleKind::F32 : bits == 64 ? SampleKind::F64 : SampleKind::None;
    }
    return SampleKind::None;
}

}  // namespace

WaveFormatInfo WaveFormatInfo::describe(const void* record, size_t recordSize) {
    WaveFormatInfo info;
    const auto* p = static_cast<const uint8_t*>(record);
    if (p == nullptr || recordSize < 14) {
        return info;
    }
    info.storedTag = getLe16(p);
    info.tag = info.storedTag;
    info.channels = getLe16(p + 2);
    info.rate = getLe32(p + 4);
    info.avgBytesPerSec = getLe32(p + 8);
    info.blockAlign = getLe16(p + 12);
    if (recordSize >= 16) {
        info.bitsPerSample = getLe16(p + 14);
    }
    size_t extraStart = 18;
    size_t extraEnd = 18;
    if (recordSize >= 18) {
        const size_t cbSize = getLe16(p + 16);
        // The end is the smaller of what cbSize claims and what the record holds: cbSize 50 in a
        // 40-byte record gives 68, cut to 40. Under 18 bytes there is no cbSize and the range
        // stays empty.
        extraEnd = 18 + cbSize < recordSize ? 18 + cbSize : recordSize;
    }
    if (info.storedTag == kWaveFormatExtensible) {
        info.tag = 0;
        if (extraEnd < kExtensibleSize) {
            return info;  // an extensible record without its subformat
        }
        info.channelMask = getLe32(p + 20);
        const uint8_t* guid = p + 24;
        // The tag fills only 16 bits, so the upper half of the GUID's first field must be zero as
        // well. Any other GUID leaves tag 0 and so kind None.
        if (std::memcmp(guid + 4, kSubformatTail, sizeof kSubformatTail) == 0 && guid[2] == 0 &&
            guid[3] == 0) {
            info.tag = getLe16(guid);
        }
        extraStart = kExtensibleSize;
    }
    if (extraEnd > extraStart) {
        // This points into the caller's record and is no copy, so it must not be used after those
        // bytes are gone.
        info.extra = p + extraStart;
        info.extraSize = static_cast<uint32_t>(extraEnd - extraStart);
    }
    // With zero channels or a zero rate the kind stays None, so isPcm() is false even for a PCM
    // tag.
    if (info.channels > 0 && info.rate > 0) {
        info.kind = kindOf(info.tag, info.bitsPerSample);
    }
    return info;
}

WaveFormatInfo WaveFormatInfo::describe(const WAVEFORMATEX& record) {
    return describe(&record, 18 + static_cast<size_t>(record.cbSize));
}

uint32_t sampleKindBytes(SampleKind kind) {
    switch (kind) {
        case SampleKind::U8:
            return 1;
        case SampleKind::S16:
            return 2;
        case SampleKind::S24:
            return 3;
        case SampleKind::S32:
        case SampleKind::F32:
            return 4;
        case SampleKind::F64:
            return 8;
        case SampleKind::None:
            break;
    }
    return 0;
}
