// The codec layer's drivers in the Windows build under Wine: the system's,
// with the library's Windows Media Audio driver added to them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/acm/acm_driver.h"
#include "platform/acm/acm_platform_drivers.h"

namespace {

using Record = std::vector<uint8_t>;

// Filled in two passes: collectDriver stores the id with an empty tag list, then drivers() opens
// the driver and collects its tags.
struct Driver {
    HACMDRIVERID id;
    std::vector<uint32_t> tags;
};

// As in the other callbacks, instance carries the address of the vector to fill, and returning
// true keeps the enumeration going.
bool collectDriver(HACMDRIVERID id, uintptr_t instance, uint32_t) {
    reinterpret_cast<std::vector<Driver>*>(instance)->push_back({id, {}});
    return true;
}

bool collectTag(HACMDRIVERID, ACMFORMATTAGDETAILSA* details, uintptr_t instance, uint32_t) {
    reinterpret_cast<std::vector<uint32_t>*>(instance)->push_back(details->dwFormatTag);
    return true;
}

// Copies the format out, since details belongs to the enumeration and is reused. The record is the
// 18 fixed bytes plus cbSize extra ones, the same layout as the entries of wmaudio2Formats().
bool collectFormat(HACMDRIVERID, ACMFORMATDETAILSA* details, uintptr_t instance, uint32_t) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(details->pwfx);
    reinterpret_cast<std::vector<Record>*>(instance)->emplace_back(
        bytes, bytes + 18 + details->pwfx->cbSize);
    return true;
}

std::vector<Driver> drivers() {
    std::vector<Driver> all;
    EXPECT_EQ(acmDriverEnum(&collectDriver, reinterpret_cast<uintptr_t>(&all), 0), S_OK);
    // Starts once the list is complete: all no longer grows, so the address of d.tags handed to
    // the callback stays valid.
    for (Driver& d : all) {
        HACMDRIVER open = nullptr;
        EXPECT_EQ(acmDriverOpen(&open, d.id, 0), S_OK);
        ACMFORMATTAGDETAILSA details{};
        // The ACM structures state their own size, which has to be set before the call.
        details.cbStruct = sizeof details;
        EXPECT_EQ(
            acmFormatTagEnumA(open, &details, &collectTag, reinterpret_cast<uintptr_t>(&d.tags), 0),
            S_OK);
        acmDriverClose(open, 0);
    }
    return all;
}

// The system's codecs are listed (Wine's IMA ADPCM, GSM 6.10, MPEG Layer 3),
// and exactly one driver has the Windows Media Audio formats: the library's,
// with the list the Linux build has.
TEST(AcmDrivers, TheSystemsDriversAndTheLibrarysWindowsMediaAudio) {
    const std::vector<Driver> all = drivers();
    // Adds an id once per matching tag, so a size of 1 below also rules out one driver listing the
    // tag twice.
    auto offering = [&](uint32_t tag) {
        std::vector<HACMDRIVERID> ids;
        for (const Driver& d : all) {
            for (uint32_t t : d.tags) {
                if (t == tag) {
                    ids.push_back(d.id);
                }
            }
        }
        return ids;
    };
    EXPECT_FALSE(offering(0x11).empty());
    EXPECT_FALSE(offering(0x31).empty());
    EXPECT_FALSE(offering(0x55).empty());
    const std::vector<HACMDRIVERID> wma = offering(kWaveFormatWmaudio2);
    ASSERT_EQ(wma.size(), 1u);

    HACMDRIVER open = nullptr;
    ASSERT_EQ(acmDriverOpen(&open, wma[0], 0), S_OK);
    uint32_t largest = 0;
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest), S_OK);
    ASSERT_GE(largest, 28u);
    // Whole 32-bit words keep the WAVEFORMATEX aligned, and the size is rounded up: 28 bytes take
    // 7 words, 29 take 8.
    std::vector<uint32_t> buffer((largest + 3) / 4, 0);
    ACMFORMATDETAILSA details{};
    details.cbStruct = sizeof details;
    details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
    details.cbwfx = largest;
    // ACM_FORMATENUMF_WFORMATTAG limits the enumeration to the tag in pwfx, so it must be set
    // beforehand.
    details.pwfx->wFormatTag = kWaveFormatWmaudio2;
    details.dwFormatTag = kWaveFormatWmaudio2;
    std::vector<Record> formats;
    EXPECT_EQ(acmFormatEnumA(open, &details, &collectFormat, reinterpret_cast<uintptr_t>(&formats),
                             ACM_FORMATENUMF_WFORMATTAG),
              S_OK);
    acmDriverClose(open, 0);
    // Compares the order as well as the bytes of each record.
    EXPECT_EQ(formats, wmaudio2Formats());
    // details is reused for each format, so after the enumeration it still describes the last one.
    EXPECT_STREQ(details.szFormat, "48,000 Hz, 320 kbit/s, Stereo");
}

}  // namespace
