/*
 * Walks the installed audio codecs in three nested enumerations: find() records the wanted values
 * and starts the driver callback, which opens a driver and lists its format tags; the tag callback
 * lists the formats of the wanted tag; the format callback copies the best match. They share the
 * finder through their instance value. A failed status_ or a filled found_ stops the outer two, so
 * both must be reset before a search.
 */
#include "formats/wma/codec_format_finder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/acm/acm_driver.h"

// The three enumeration callbacks, with the finder as their instance value.
struct CodecFormatFinder::Callbacks {
    static CodecFormatFinder& finder(uintptr_t instance) {
        return *reinterpret_cast<CodecFormatFinder*>(instance);
    }

    static bool driver(HACMDRIVERID driverId, uintptr_t instance, uint32_t) {
        CodecFormatFinder& self = finder(instance);
        // The return value below follows just the tag enumeration's own result, so a match or a
        // failure stored by a nested callback ends the walk here, at the next driver.
        if (failed(self.status_) || self.found() != nullptr) {
            return false;
        }
        ACMDRIVERDETAILSA details{};
        details.cbStruct = sizeof details;
        if (failed(acmDriverDetailsA(driverId, &details, 0))) {
            return false;  // ends the search without an error
        }
        HRESULT r = acmDriverOpen(&self.driver_, driverId, 0);
        if (failed(r)) {
            self.status_ = acmResult(static_cast<uint32_t>(r));
            return false;
        }
        ACMFORMATTAGDETAILSA tagDetails{};
        tagDetails.cbStruct = sizeof tagDetails;
        r = acmFormatTagEnumA(self.driver_, &tagDetails, &Callbacks::formatTag, instance, 0);
        const bool goOn = succeeded(r);
        if (!goOn) {
            self.status_ = acmResult(static_cast<uint32_t>(r));
        }
        // Closed after success and failure alike, before the next driver is opened, as driver_
        // holds a single handle.
        acmDriverClose(self.driver_, 0);
        self.driver_ = nullptr;
        return goOn;
    }

    static bool formatTag(HACMDRIVERID, ACMFORMATTAGDETAILSA* tagDetails, uintptr_t instance,
                          uint32_t) {
        CodecFormatFinder& self = finder(instance);
        if (failed(self.status_) || self.found() != nullptr) {
            return false;
        }
        if (tagDetails->dwFormatTag != self.wantedTag_) {
            return true;
        }
        ACMFORMATDETAILSA details{};
        details.cbStruct = sizeof details;
        HRESULT r = acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &details.cbwfx);
        if (failed(r)) {
            self.status_ = acmResult(static_cast<uint32_t>(r));
            return false;
        }
        // The buffer takes the largest format size the codec layer reports, but at least 256
        // bytes: a reported 50 still gives 256 bytes, or 64 units.
        const size_t bufferSize = std::max<size_t>(details.cbwfx, 256);
        // uint32_t units keep the record's fields aligned.
        auto* buffer = new (std::nothrow) uint32_t[(bufferSize + 3) / 4];
        if (buffer == nullptr) {
            self.status_ = E_OUTOFMEMORY;
            return false;
        }
        std::memset(buffer, 0, bufferSize);
        auto* format = reinterpret_cast<WAVEFORMATEX*>(buffer);
        // ACM_FORMATENUMF_WFORMATTAG limits the enumeration to the tag found in this record, so
        // the tag has to be set before the call.
        format->wFormatTag = static_cast<uint16_t>(tagDetails->dwFormatTag);
        details.dwFormatTag = tagDetails->dwFormatTag;
        details.pwfx = format;
        r = acmFormatEnumA(self.driver_, &details, &Callbacks::format, instance,
                           ACM_FORMATENUMF_WFORMATTAG);
        // The format callback has copied what it wanted into found_, so the buffer is no longer
        // needed.
        delete[] buffer;
        if (failed(r)) {
            self.status_ = acmResult(static_cast<uint32_t>(r));
            return false;
        }
        return true;
    }

    static bool format(HACMDRIVERID, ACMFORMATDETAILSA* details, uintptr_t instance, uint32_t) {
        CodecFormatFinder& self = finder(instance);
        const WAVEFORMATEX& candidate = *details->pwfx;
        // Codecs report byte rates that are slightly off the nominal bit rate, so the rate is
        // rounded to the nearest 500: 8005 bytes per second are 64040 bits, plus 250 is 64290,
        // divided by 500 is 128, which gives 64000.
        const uint32_t rounded = (candidate.nAvgBytesPerSec * 8u + 250u) / 500u * 500u;
        const bool matches = candidate.wFormatTag == self.wantedTag_ &&
                             candidate.nChannels == self.wantedChannels_ &&
                             candidate.nSamplesPerSec == self.wantedRate_ &&
                             rounded == self.wantedBitrate_;
        if (!matches) {
            return true;
        }
        if (const WAVEFORMATEX* best = self.found()) {
            const bool preferSmall = (self.searchFlags_ & kPreferSmallBlockAlign) != 0;
            const bool worse = preferSmall ? candidate.nBlockAlign > best->nBlockAlign
                                           : candidate.nBlockAlign < best->nBlockAlign;
            if (worse) {
                return true;
            }
        }
        // A record is 18 fixed bytes plus its cbSize extra ones: a cbSize of 10 makes 28.
        const size_t size = 18 + static_cast<size_t>(candidate.cbSize);
        self.found_.clear();
        try {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&candidate);
            self.found_.assign(bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            self.found_.clear();
            self.status_ = E_OUTOFMEMORY;
        }
        return true;
    }
};

HRESULT CodecFormatFinder::find(uint32_t tag, uint32_t bitsPerSecond, uint32_t samplesPerSecond,
                                uint32_t channels, uint32_t searchFlags) {
    wantedTag_ = tag;
    wantedBitrate_ = bitsPerSecond;
    wantedRate_ = samplesPerSecond;
    wantedChannels_ = channels;
    searchFlags_ = searchFlags;
    // Swapping with an empty vector also gives back the memory of an earlier search; pointers from
    // its found() end here.
    std::vector<uint8_t>().swap(found_);
    status_ = S_OK;
    driver_ = nullptr;
    const HRESULT r = acmDriverEnum(&Callbacks::driver, reinterpret_cast<uintptr_t>(this), 0);
    if (failed(r)) {
        return acmResult(static_cast<uint32_t>(r));
    }
    return status_;
}
