/*
 * Checks how CodecFormatFinder picks one format record from those the installed codec drivers
 * offer. The tests register local drivers with small tables of records, run find with a tag, bit
 * rate, sample rate, channel count and flags, and then look at found(). A search without a match
 * still returns S_OK, so the null pointer from found() is what tells the two outcomes apart.
 * Drivers are registered where the finder's walk can see them and the newest is visited first, so
 * the order in which a test adds them is part of its setup.
 */
#include "formats/wma/codec_format_finder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/acm/acm_driver.h"
#include "util/wave_header.h"

namespace {

constexpr uint16_t kTestTag = 0x7A01;

// A record of the test codec: tag, channels, rate, bytes per second, block
// align, and one extra byte that tells equal candidates apart.
std::vector<uint8_t> record(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avgBytes,
                            uint16_t blockAlign, uint8_t mark = 0) {
    // 18 bytes of WAVEFORMATEX plus the mark. The cbSize of 1 written below announces that extra
    // byte, so a copy sized by the record carries the mark along.
    std::vector<uint8_t> r(19, 0);
    putLe16(&r[0], tag);
    putLe16(&r[2], channels);
    putLe32(&r[4], rate);
    putLe32(&r[8], avgBytes);
    putLe16(&r[12], blockAlign);
    putLe16(&r[14], 16);
    putLe16(&r[16], 1);
    r[18] = mark;
    return r;
}

// Local drivers for one test, removed when it ends.
class LocalDrivers {
  public:
    // The finder is not handed these drivers but meets them in its walk, so any left registered
    // would turn up in the next test's search.
    ~LocalDrivers() {
        for (HACMDRIVERID id : ids_) {
            acmDriverRemove(id);
        }
    }
    // The one added last is enumerated first.
    void add(const AcmDriverDefinition& definition) {
        HACMDRIVERID id = nullptr;
        ASSERT_EQ(acmDriverAddLocal(&id, definition), S_OK);
        ids_.push_back(id);
    }
    void add(uint16_t tag, std::vector<std::vector<uint8_t>> formats) {
        AcmDriverDefinition definition;
        definition.tags = {{tag, "Test codec", std::move(formats)}};
        add(definition);
    }

  private:
    std::vector<HACMDRIVERID> ids_;
};

// The limits around 64000 are 63750 and 64250 bits per second. Bytes per second move in steps of 8
// bits, so 7969 and 8031 are the outermost values that still round to 64000, and 7968 and 8032 the
// first that do not.
TEST(CodecFormatFinder, MatchesTheBitRateToTheNearest500) {
    const struct {
        uint32_t avgBytes;
        bool matches;
    } cases[] = {
        {8000, true},   // 64000
        {8031, true},   // 64248, which gives 64000
        {8032, false},  // 64256, which gives 64500
        {7969, true},   // 63752, which gives 64000
        {7968, false},  // 63744, which gives 63500
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.avgBytes);
        LocalDrivers drivers;
        drivers.add(kTestTag, {record(kTestTag, 2, 44100, c.avgBytes, 100)});
        CodecFormatFinder finder;
        // The call succeeds in both kinds of case; the match itself is judged by found() on the
        // next line.
        EXPECT_EQ(finder.find(kTestTag, 64000, 44100, 2, 0), S_OK);
        ASSERT_EQ(finder.found() != nullptr, c.matches);
        if (c.matches) {
            EXPECT_EQ(finder.found()->nAvgBytesPerSec, c.avgBytes);
            EXPECT_EQ(finder.foundSize(), 19u);
        }
    }
}

TEST(CodecFormatFinder, RateChannelsAndTagMustMatch) {
    LocalDrivers drivers;
    // Each record misses the first request in one field, the channels or the rate, so neither may
    // be accepted for being close.
    drivers.add(kTestTag,
                {record(kTestTag, 1, 44100, 8000, 100), record(kTestTag, 2, 48000, 8000, 100)});
    CodecFormatFinder finder;
    EXPECT_EQ(finder.find(kTestTag, 64000, 44100, 2, 0), S_OK);
    EXPECT_EQ(finder.found(), nullptr);
    // The same finder is used again, so an earlier search without a result must not affect this
    // one.
    EXPECT_EQ(finder.find(kTestTag, 64000, 48000, 2, 0), S_OK);
    ASSERT_NE(finder.found(), nullptr);
    EXPECT_EQ(finder.found()->nSamplesPerSec, 48000u);
}

TEST(CodecFormatFinder, BlockAlignPreferenceByFlagBitZero) {
    const struct {
        uint32_t flags;
        uint16_t blockAlign;
        uint8_t mark;
    } cases[] = {
        {0, 4459, 2},  // the largest
        {1, 2230, 1},  // the smallest
        {2, 4459, 2},  // only bit 0 counts
        {3, 2230, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        LocalDrivers drivers;
        // The smallest and largest block aligns stand in the middle, between two records of 3000.
        // Taking simply the first or the last record would therefore fail for every flag value.
        drivers.add(kTestTag, {record(kTestTag, 2, 44100, 16000, 3000, 0),
                               record(kTestTag, 2, 44100, 16000, 2230, 1),
                               record(kTestTag, 2, 44100, 16000, 4459, 2),
                               record(kTestTag, 2, 44100, 16000, 3000, 3)});
        CodecFormatFinder finder;
        EXPECT_EQ(finder.find(kTestTag, 128000, 44100, 2, c.flags), S_OK);
        ASSERT_NE(finder.found(), nullptr);
        EXPECT_EQ(finder.found()->nBlockAlign, c.blockAlign);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(finder.found())[18], c.mark);
    }
}

TEST(CodecFormatFinder, AmongEqualBlockAlignsTheLastWins) {
    LocalDrivers drivers;
    drivers.add(kTestTag, {record(kTestTag, 2, 44100, 16000, 3000, 1),
                           record(kTestTag, 2, 44100, 16000, 3000, 2),
                           record(kTestTag, 2, 44100, 16000, 3000, 3)});
    // Both directions of the preference are tried: whether larger or smaller is wanted, an equal
    // block align replaces the earlier candidate.
    for (uint32_t flags : {0u, 1u}) {
        CodecFormatFinder finder;
        EXPECT_EQ(finder.find(kTestTag, 128000, 44100, 2, flags), S_OK);
        ASSERT_NE(finder.found(), nullptr);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(finder.found())[18], 3);
    }
}

// The walk stops at the first driver whose tag entry has a match, even when
// a later driver has a better one.
TEST(CodecFormatFinder, TheFirstDriverWithAMatchEndsTheWalk) {
    LocalDrivers drivers;
    drivers.add(kTestTag, {record(kTestTag, 2, 44100, 16000, 4000, 2)});
    // Added last and so visited first. With flags 0 the larger block align is preferred, so 4000
    // from the other driver would win if the walk went on.
    drivers.add(kTestTag, {record(kTestTag, 2, 44100, 16000, 1000, 1)});
    CodecFormatFinder finder;
    EXPECT_EQ(finder.find(kTestTag, 128000, 44100, 2, 0), S_OK);
    ASSERT_NE(finder.found(), nullptr);
    EXPECT_EQ(finder.found()->nBlockAlign, 1000);
}

TEST(CodecFormatFinder, NoDriverWithTheTag) {
    LocalDrivers drivers;
    drivers.add(kTestTag, {record(kTestTag, 2, 44100, 16000, 1000)});
    CodecFormatFinder finder;
    // The driver's record matches in everything but the tag.
    EXPECT_EQ(finder.find(kTestTag + 1, 128000, 44100, 2, 0), S_OK);
    EXPECT_EQ(finder.found(), nullptr);
    EXPECT_EQ(finder.status(), S_OK);
}

// The tag passed is the one looked for, whatever the default.
TEST(CodecFormatFinder, TheTagArgumentIsUsed) {
    LocalDrivers drivers;
    AcmDriverDefinition both;
    // The two records differ in tag and mark alone, and 0x161 is listed first, so a search that
    // ignored its argument would return the wrong one.
    both.tags = {{0x161, "WMA", {record(0x161, 2, 44100, 16000, 1000, 1)}},
                 {kTestTag, "Test", {record(kTestTag, 2, 44100, 16000, 1000, 2)}}};
    drivers.add(both);
    CodecFormatFinder finder;
    EXPECT_EQ(finder.find(kTestTag, 128000, 44100, 2, 0), S_OK);
    ASSERT_NE(finder.found(), nullptr);
    EXPECT_EQ(finder.found()->wFormatTag, kTestTag);
    // A second search on the same finder replaces the earlier result.
    EXPECT_EQ(finder.find(0x161, 128000, 44100, 2, 0), S_OK);
    ASSERT_NE(finder.found(), nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(finder.found())[18], 1);
}

// The first failure is kept and returned, and ends the walk; a driver whose
// details cannot be read ends it without an error.
TEST(CodecFormatFinder, FailuresOfTheCodecLayer) {
    // Each case names the error field to set in the failing driver and the result find must
    // return. For "details" that is S_OK, although the driver does report an error.
    const struct {
        const char* name;
        uint32_t AcmDriverDefinition::*field;
        HRESULT result;
    } cases[] = {
        {"details", &AcmDriverDefinition::detailsError, S_OK},
        {"open", &AcmDriverDefinition::openError, acmResult(MMSYSERR_NOMEM)},
        {"format tags", &AcmDriverDefinition::formatTagEnumError, acmResult(MMSYSERR_ERROR)},
        {"formats", &AcmDriverDefinition::formatEnumError, acmResult(MMSYSERR_INVALPARAM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalDrivers drivers;
        // A later driver with a match is never reached.
        drivers.add(kTestTag, {record(kTestTag, 2, 44100, 16000, 1000)});
        // Has a matching format itself and is added last, so it is visited before the healthy
        // driver. A null result then shows both that the failure kept its own match from being
        // used and that the walk ended there.
        AcmDriverDefinition failing;
        failing.tags = {{kTestTag, "Failing", {record(kTestTag, 2, 44100, 16000, 1000)}}};
        // The field takes the bare codec layer code, which is the low 16 bits of the expected
        // HRESULT. The S_OK case has no such code to extract, so it uses MMSYSERR_ERROR.
        failing.*c.field =
            c.result == S_OK ? MMSYSERR_ERROR : static_cast<uint32_t>(c.result) & 0xFFFF;
        drivers.add(failing);
        CodecFormatFinder finder;
        EXPECT_EQ(finder.find(kTestTag, 128000, 44100, 2, 0), c.result);
        EXPECT_EQ(finder.found(), nullptr);
    }
}

// The platform's Windows Media Audio 2 formats, as the Windows Media output
// asks for them.
TEST(CodecFormatFinder, FindsThePlatformsWindowsMediaFormats) {
    const struct {
        uint32_t kbps;
        uint32_t rate;
        uint32_t channels;
        uint16_t blockAlign;
    } cases[] = {
        {128, 44100, 2, 743},  {64, 44100, 1, 371}, {24, 8000, 1, 192},
        {320, 48000, 2, 1706}, {32, 22050, 2, 185},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kbps);
        // No local drivers are added here, so the formats come from the platform's own codec.
        CodecFormatFinder finder;
        EXPECT_EQ(finder.find(0x161, c.kbps * 1000, c.rate, c.channels, 0), S_OK);
        ASSERT_NE(finder.found(), nullptr);
        // 1000 bits are 125 bytes, so 128 kbps is 16000 bytes per second.
        EXPECT_EQ(finder.found()->nAvgBytesPerSec, c.kbps * 125);
        EXPECT_EQ(finder.found()->nBlockAlign, c.blockAlign);
        EXPECT_EQ(finder.found()->cbSize, 10);
    }
    CodecFormatFinder finder;
    // Asking for a bit rate that is not offered counts as an ordinary search without a match, not
    // as an error.
    EXPECT_EQ(finder.find(0x161, 16000, 44100, 2, 0), S_OK);  // below the encoder's lowest
    EXPECT_EQ(finder.found(), nullptr);
}

}  // namespace
