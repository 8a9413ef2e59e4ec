/*
 * Walks the ACM drivers, their format tags and the formats under each tag, and checks the lists
 * against the codec layer. Three nested callbacks, onDriver, onTag and onFormat, share one Walk,
 * whose address travels through the instance argument; enumerateAll starts them and returns what
 * they gathered. The remaining tests cover refused arguments and drivers added at run time, which
 * join the same registry and have to be removed again. The callbacks use EXPECT because gtest's
 * ASSERT macros return without a value and so need a void function.
 */
#include "platform/acm/acm_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/acm/acm_platform_drivers.h"
#include "platform/acm/acm_stream.h"
#include "util/wave_header.h"

namespace {

// One entry for each tag of each driver, so a driver with several tags appears several times under
// the same shortName.
struct Listed {
    std::string shortName;
    uint32_t support = 0;
    uint16_t tag = 0;
    // Whole records: the 18-byte header plus its cbSize extra bytes.
    std::vector<std::vector<uint8_t>> formats;
};

// The driver, name and support fields describe the driver being visited and are overwritten for
// the next one; listed keeps growing. maxSize has to be set before the walk, since onTag sizes its
// buffer from it.
struct Walk {
    std::vector<Listed> listed;
    HACMDRIVER driver = nullptr;
    std::string name;
    uint32_t support = 0;
    uint32_t maxSize = 0;
};

bool onFormat(HACMDRIVERID, ACMFORMATDETAILSA* details, uintptr_t instance, uint32_t) {
    auto& w = *reinterpret_cast<Walk*>(instance);
    const auto* bytes = reinterpret_cast<const uint8_t*>(details->pwfx);
    EXPECT_EQ(details->dwFormatTag, details->pwfx->wFormatTag);
    EXPECT_NE(details->szFormat[0], 0);
    // Copies the record, because details->pwfx points into a buffer local to onTag. back() is the
    // entry onTag pushed just before it started this enumeration.
    w.listed.back().formats.emplace_back(bytes, bytes + 18 + details->pwfx->cbSize);
    return true;
}

bool onTag(HACMDRIVERID, ACMFORMATTAGDETAILSA* tag, uintptr_t instance, uint32_t) {
    auto& w = *reinterpret_cast<Walk*>(instance);
    // Has to come before acmFormatEnumA, whose callback appends to the last entry.
    w.listed.push_back({w.name, w.support, static_cast<uint16_t>(tag->dwFormatTag), {}});
    // Words rather than bytes, to align the WAVEFORMATEX placed in it, with the size rounded up:
    // 50 bytes need (50 + 3) / 4 = 13 words.
    std::vector<uint32_t> buffer((w.maxSize + 3) / 4, 0);
    ACMFORMATDETAILSA details{};
    details.cbStruct = sizeof details;
    details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
    details.cbwfx = w.maxSize;
    // Also an input: with ACM_FORMATENUMF_WFORMATTAG the enumeration is limited to the tag found
    // here.
    details.pwfx->wFormatTag = static_cast<uint16_t>(tag->dwFormatTag);
    EXPECT_EQ(acmFormatEnumA(w.driver, &details, onFormat, instance, ACM_FORMATENUMF_WFORMATTAG),
              S_OK);
    // The number of formats the tag announces must match the number delivered.
    EXPECT_EQ(w.listed.back().formats.size(), tag->cStandardFormats);
    EXPECT_LE(tag->cbFormatSize, w.maxSize);
    return true;
}

bool onDriver(HACMDRIVERID id, uintptr_t instance, uint32_t support) {
    auto& w = *reinterpret_cast<Walk*>(instance);
    ACMDRIVERDETAILSA details{};
    details.cbStruct = sizeof details;
    EXPECT_EQ(acmDriverDetailsA(id, &details, 0), S_OK);
    EXPECT_EQ(details.fdwSupport, support);
    EXPECT_EQ(details.cbStruct, sizeof details);
    w.name = details.szShortName;
    w.support = support;
    // onTag enumerates formats through this handle, so it is opened before the tag walk and closed
    // only after it.
    EXPECT_EQ(acmDriverOpen(&w.driver, id, 0), S_OK);
    ACMFORMATTAGDETAILSA tag{};
    tag.cbStruct = sizeof tag;
    EXPECT_EQ(acmFormatTagEnumA(w.driver, &tag, onTag, instance, 0), S_OK);
    EXPECT_EQ(acmDriverClose(w.driver, 0), S_OK);
    return true;
}

// Every format of every driver, walked with the enumeration calls.
std::vector<Listed> enumerateAll() {
    Walk walk;
    // Asked of all drivers together, so one size fits the largest record that can turn up.
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &walk.maxSize), S_OK);
    EXPECT_EQ(acmDriverEnum(onDriver, reinterpret_cast<uintptr_t>(&walk), 0), S_OK);
    return walk.listed;
}

// Copies the fixed 18 bytes and leaves the extra ones behind; the record must hold at least 18.
WAVEFORMATEX header(const std::vector<uint8_t>& record) {
    WAVEFORMATEX format;
    std::memcpy(&format, record.data(), 18);
    return format;
}

TEST(AcmDriver, ListsTheFormatsThisPlatformHas) {
    const std::vector<Listed> listed = enumerateAll();
    std::map<uint16_t, size_t> formatsByTag;
    for (const Listed& tag : listed) {
        // Adds up, since more than one driver may list the same tag.
        formatsByTag[tag.tag] += tag.formats.size();
    }
    // The PCM converter, the decoders of the codec layer and the WMA encoder.
    for (uint16_t tag : {0x1, 0x2, 0x3, 0x6, 0x7, 0x11, 0x31, 0x50, 0x55, 0x161}) {
        // A tag that was never listed gets a count of 0 from operator[] and so fails here.
        EXPECT_GT(formatsByTag[tag], 0u) << tag;
    }
    // 154 records, which must also be the size of the codec layer's own list.
    EXPECT_EQ(formatsByTag[0x161], 2u * 7u * 11u);
    EXPECT_EQ(formatsByTag[0x161], wmaudio2Formats().size());
}

// Every PCM and coded format listed (but the encoder's) converts to 16-bit
// PCM of its rate and channels with the codec layer's streams.
TEST(AcmDriver, EveryDecodingFormatListedOpensAStream) {
    for (const Listed& tag : enumerateAll()) {
        if (tag.tag == 0x161) {
            continue;
        }
        for (const std::vector<uint8_t>& record : tag.formats) {
            const WAVEFORMATEX format = header(record);
            SCOPED_TRACE(tag.shortName + " tag " + std::to_string(format.wFormatTag) + " " +
                         std::to_string(format.nSamplesPerSec) + " Hz " +
                         std::to_string(format.nChannels) + " ch");
            // The target keeps the source's rate and channels, as opening the stream is meant to
            // decode and nothing else.
            const WAVEFORMATEX pcm = makePcmFormat(format.nSamplesPerSec, 16, format.nChannels);
            std::unique_ptr<AcmStream> stream;
            EXPECT_EQ(AcmStream::open(record.data(), record.size(), &pcm, 18, &stream), S_OK);
        }
    }
}

TEST(AcmDriver, RefusesBadArguments) {
    HACMDRIVERID first = nullptr;
    acmDriverEnum(
        [](HACMDRIVERID id, uintptr_t instance, uint32_t) {
            *reinterpret_cast<HACMDRIVERID*>(instance) = id;
            return false;  // stops at the first driver
        },
        reinterpret_cast<uintptr_t>(&first), 0);
    ASSERT_NE(first, nullptr);

    ACMDRIVERDETAILSA details{};
    // One byte short of the structure is already refused.
    details.cbStruct = sizeof details - 1;
    EXPECT_EQ(acmDriverDetailsA(first, &details, 0), acmResult(MMSYSERR_INVALPARAM));
    EXPECT_EQ(acmDriverEnum(nullptr, 0, 0), acmResult(MMSYSERR_INVALPARAM));
    // The callback is valid here, so the flags value 1 is the only thing left to refuse.
    EXPECT_EQ(acmDriverEnum([](HACMDRIVERID, uintptr_t, uint32_t) { return true; }, 0, 1),
              acmResult(MMSYSERR_INVALFLAG));
    HACMDRIVER driver = nullptr;
    // Its address serves as a handle that no call ever gave out; open, close and metrics must each
    // refuse it.
    int notADriver = 0;
    EXPECT_EQ(acmDriverOpen(&driver, reinterpret_cast<HACMDRIVERID>(&notADriver), 0),
              acmResult(MMSYSERR_INVALHANDLE));
    EXPECT_EQ(acmDriverClose(reinterpret_cast<HACMDRIVER>(&notADriver), 0),
              acmResult(MMSYSERR_INVALHANDLE));
    uint32_t value = 0;
    EXPECT_EQ(acmMetrics(&notADriver, ACM_METRIC_MAX_SIZE_FORMAT, &value),
              acmResult(MMSYSERR_INVALHANDLE));

    ASSERT_EQ(acmDriverOpen(&driver, first, 0), S_OK);
    // A format buffer smaller than the driver's records.
    WAVEFORMATEX small{};
    // Offers room for 18 bytes, while the record of the driver added below has 50.
    ACMFORMATDETAILSA format{};
    format.cbStruct = sizeof format;
    format.pwfx = &small;
    format.cbwfx = 18;
    small.wFormatTag = 0x2;
    AcmDriverDefinition adpcm;
    adpcm.tags = {{0x2, "ADPCM", {std::vector<uint8_t>(50, 0)}}};
    HACMDRIVERID local = nullptr;
    ASSERT_EQ(acmDriverAddLocal(&local, adpcm), S_OK);
    HACMDRIVER localDriver = nullptr;
    ASSERT_EQ(acmDriverOpen(&localDriver, local, 0), S_OK);
    EXPECT_EQ(acmFormatEnumA(
                  localDriver, &format,
                  [](HACMDRIVERID, ACMFORMATDETAILSA*, uintptr_t, uint32_t) { return true; }, 0,
                  ACM_FORMATENUMF_WFORMATTAG),
              acmResult(MMSYSERR_INVALPARAM));
    // Removing a driver closes its handles.
    EXPECT_EQ(acmDriverRemove(local), S_OK);
    // The handle was opened successfully above, so this error shows that the removal closed it.
    // The first driver's handle is unaffected and still closes normally.
    EXPECT_EQ(acmDriverClose(localDriver, 0), acmResult(MMSYSERR_INVALHANDLE));
    EXPECT_EQ(acmDriverRemove(local), acmResult(MMSYSERR_INVALHANDLE));
    EXPECT_EQ(acmDriverClose(driver, 0), S_OK);
}

TEST(AcmDriver, LocalDriversComeFirstAndCount) {
    uint32_t before = 0;
    // Counted first, because the number of built-in drivers is not fixed by the test.
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, &before), S_OK);
    AcmDriverDefinition definition;
    definition.shortName = "Local";
    definition.tags = {{0x7A01, "Test", {std::vector<uint8_t>(18 + 300, 0)}}};
    HACMDRIVERID local = nullptr;
    ASSERT_EQ(acmDriverAddLocal(&local, definition), S_OK);
    uint32_t count = 0;
    uint32_t largest = 0;
    uint32_t own = 0;
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, &count), S_OK);
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest), S_OK);
    // With a driver id the metric covers that driver alone, hence exactly 18 + 300 = 318. Across
    // all drivers it can only be called at least 318, as another may have a larger record.
    EXPECT_EQ(acmMetrics(local, ACM_METRIC_MAX_SIZE_FORMAT, &own), S_OK);
    EXPECT_EQ(count, before + 1);
    EXPECT_EQ(own, 318u);
    EXPECT_GE(largest, 318u);
    HACMDRIVERID first = nullptr;
    acmDriverEnum(
        [](HACMDRIVERID id, uintptr_t instance, uint32_t) {
            *reinterpret_cast<HACMDRIVERID*>(instance) = id;
            // Stops after one driver, so first holds the head of the list.
            return false;
        },
        reinterpret_cast<uintptr_t>(&first), 0);
    EXPECT_EQ(first, local);
    // The registry is shared, so a driver left behind would show up in later tests. The checks
    // since the add are EXPECTs, so a failing one still lets the test get here.
    EXPECT_EQ(acmDriverRemove(local), S_OK);
}

}  // namespace
