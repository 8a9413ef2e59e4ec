// The codec layer in the Windows build under Wine: the system's drivers, with
// the library's Windows Media Audio driver added to them, and its streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "platform/acm/acm_driver.h"
#include "platform/acm/acm_platform_drivers.h"
#include "platform/acm/ffmpeg_acm_stream.h"
#include "platform/acm/win32/system_acm_stream.h"
#include "util/wave_header.h"

namespace {

using Record = std::vector<uint8_t>;

struct Driver {
    HACMDRIVERID id;
    std::vector<uint32_t> tags;
};

bool collectDriver(HACMDRIVERID id, uintptr_t instance, uint32_t) {
    reinterpret_cast<std::vector<Driver>*>(instance)->push_back({id, {}});
    return true;
}

bool collectTag(HACMDRIVERID, ACMFORMATTAGDETAILSA* details, uintptr_t instance, uint32_t) {
    reinterpret_cast<std::vector<uint32_t>*>(instance)->push_back(details->dwFormatTag);
    return true;
}

bool collectFormat(HACMDRIVERID, ACMFORMATDETAILSA* details, uintptr_t instance, uint32_t) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(details->pwfx);
    reinterpret_cast<std::vector<Record>*>(instance)->emplace_back(
        bytes, bytes + 18 + details->pwfx->cbSize);
    return true;
}

std::vector<Driver> drivers() {
    std::vector<Driver> all;
    EXPECT_EQ(acmDriverEnum(&collectDriver, reinterpret_cast<uintptr_t>(&all), 0), S_OK);
    for (Driver& d : all) {
        HACMDRIVER open = nullptr;
        EXPECT_EQ(acmDriverOpen(&open, d.id, 0), S_OK);
        ACMFORMATTAGDETAILSA details{};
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
    std::vector<uint32_t> buffer((largest + 3) / 4, 0);
    ACMFORMATDETAILSA details{};
    details.cbStruct = sizeof details;
    details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
    details.cbwfx = largest;
    details.pwfx->wFormatTag = kWaveFormatWmaudio2;
    details.dwFormatTag = kWaveFormatWmaudio2;
    std::vector<Record> formats;
    EXPECT_EQ(acmFormatEnumA(open, &details, &collectFormat, reinterpret_cast<uintptr_t>(&formats),
                             ACM_FORMATENUMF_WFORMATTAG),
              S_OK);
    acmDriverClose(open, 0);
    EXPECT_EQ(formats, wmaudio2Formats());
    EXPECT_STREQ(details.szFormat, "48,000 Hz, 320 kbit/s, Stereo");
}

}  // namespace

namespace {

// All of `source` through the stream, `room` bytes of output at a time.
std::vector<uint8_t> convertAll(AcmStream& stream, const std::vector<uint8_t>& source,
                                uint32_t room, uint32_t* largestPending) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> dst(room);
    size_t at = 0;
    for (int guard = 0; guard < 10000; ++guard) {
        AcmStreamHeader header;
        header.pbSrc = source.data() + at;
        header.cbSrcLength = static_cast<uint32_t>(source.size() - at);
        header.pbDst = dst.data();
        header.cbDstLength = room;
        EXPECT_EQ(stream.prepareHeader(header), S_OK);
        const bool waiting = stream.pendingBytes() > 0;
        EXPECT_EQ(stream.convert(header, ACM_STREAMCONVERTF_END), S_OK);
        EXPECT_EQ(stream.unprepareHeader(header), S_OK);
        if (waiting) {
            EXPECT_EQ(header.cbSrcLengthUsed, 0u);  // no source while output waits
        }
        *largestPending = std::max(*largestPending, stream.pendingBytes());
        out.insert(out.end(), dst.begin(), dst.begin() + header.cbDstLengthUsed);
        at += header.cbSrcLengthUsed;
        if (at == source.size() && stream.pendingBytes() == 0) {
            break;
        }
    }
    return out;
}

// A-law through the system's codec, in small rooms: what does not fit comes
// with the next calls, and all of it is what the stand-in decodes.
TEST(AcmStreams, TheSystemsCodecKeepsWhatDoesNotFit) {
    const WAVEFORMATEX alaw = {6, 1, 8000, 8000, 1, 8, 0};
    const WAVEFORMATEX pcm = makePcmFormat(8000, 16, 1);
    std::vector<uint8_t> source(1000);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 37);
    }
    std::unique_ptr<AcmStream> system;
    ASSERT_EQ(AcmStream::open(&alaw, 18, &pcm, 18, &system), S_OK);
    EXPECT_EQ(typeid(*system), typeid(SystemAcmStream));
    std::unique_ptr<AcmStream> own;
    ASSERT_EQ(FfmpegAcmStream::open(&alaw, 18, &pcm, 18, &own), S_OK);
    uint32_t pending = 0;
    const std::vector<uint8_t> fromSystem = convertAll(*system, source, 300, &pending);
    EXPECT_GT(pending, 0u);
    uint32_t unused = 0;
    EXPECT_EQ(fromSystem, convertAll(*own, source, 4096, &unused));
    EXPECT_EQ(fromSystem.size(), 2000u);
}

// What the system has no codec for is the stand-in's.
TEST(AcmStreams, TheStandInServesWhatTheSystemLacks) {
    WAVEFORMATEX floats = makePcmFormat(8000, 32, 1);
    floats.wFormatTag = 3;
    const WAVEFORMATEX pcm = makePcmFormat(8000, 16, 1);
    std::unique_ptr<AcmStream> stream;
    ASSERT_EQ(AcmStream::open(&floats, 18, &pcm, 18, &stream), S_OK);
    EXPECT_EQ(typeid(*stream), typeid(FfmpegAcmStream));
}

}  // namespace
