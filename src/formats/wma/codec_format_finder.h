// Finds the exact record of an installed codec format (by default Windows
// Media Audio 2) with a wanted bit rate, sample rate and channel count, by
// walking the codec layer's drivers, their format tags and the formats of the
// wanted tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sxconvert.h"
#include "util/hresult.h"

struct AcmOpenDriver;

class CodecFormatFinder {
  public:
    // Among equal matches the smallest nBlockAlign wins (clear: the largest).
    static constexpr uint32_t kPreferSmallBlockAlign = 1;

    CodecFormatFinder() = default;
    virtual ~CodecFormatFinder() = default;
    CodecFormatFinder(const CodecFormatFinder&) = delete;
    CodecFormatFinder& operator=(const CodecFormatFinder&) = delete;

    // Searches for a format of tag whose channel count and rate are the wanted
    // ones and whose nAvgBytesPerSec × 8, brought to the nearest multiple of
    // 500, is bitsPerSecond. The walk stops at the first format tag entry, on
    // the first driver, that has a match; among its matches searchFlags picks
    // by nBlockAlign, and of equal ones the last enumerated wins. Returns the
    // driver enumeration's failure, else the first failure met (codec layer
    // codes, E_OUTOFMEMORY), else S_OK; S_OK with found() null means no match.
    HRESULT find(uint32_t tag, uint32_t bitsPerSecond, uint32_t samplesPerSecond, uint32_t channels,
                 uint32_t searchFlags);

    // The best match (cbSize + 18 bytes), owned by the finder; null when none.
    const WAVEFORMATEX* found() const {
        return found_.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(found_.data());
    }
    // found()'s size in bytes.
    size_t foundSize() const { return found_.size(); }
    HRESULT status() const { return status_; }

  private:
    struct Callbacks;

    std::vector<uint8_t> found_;
    HRESULT status_ = S_OK;
    AcmOpenDriver* driver_ = nullptr;
    uint32_t wantedTag_ = 0x161;
    uint32_t wantedBitrate_ = 0;
    uint32_t wantedRate_ = 0;
    uint32_t wantedChannels_ = 0;
    uint32_t searchFlags_ = 0;
};
