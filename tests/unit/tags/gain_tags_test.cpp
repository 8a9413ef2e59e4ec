// The loudness tags of each style: Opus's R128 gains in 1/256 dB to -23 LUFS,
// clamped to 16 bits, without peaks; ReplayGain's album values beside the
// track's.
#include "tags/gain_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// One row of the table: the style under test, the loudness given to it and the tags it must write,
// in order. Without albumLufs no album tag may appear.
struct Case {
    const GainTagStyle* style;
    double trackLufs;
    std::optional<double> albumLufs;
    std::vector<TagEntry> expected;
};

// The R128 values are (-23 - LUFS) * 256: -20 gives -768, -23.5 gives 128 and an album at -30
// gives 1792. At -200 the result would be 45312, so it stops at 32767, and minus infinity gives 0
// instead of the limit. The ReplayGain rows fit a reference of -18: -18 + 12.346 is -5.654,
// written with two decimals.
TEST(GainTags, EachStyleWritesItsOwnNamesAndForm) {
    const std::vector<Case> cases = {
        {&kR128GainTags, -20, std::nullopt, {{"R128_TRACK_GAIN", "-768"}}},
        {&kR128GainTags, -23.5, -30.0, {{"R128_TRACK_GAIN", "128"}, {"R128_ALBUM_GAIN", "1792"}}},
        // Beyond what 16 bits hold.
        {&kR128GainTags, -200, std::nullopt, {{"R128_TRACK_GAIN", "32767"}}},
        {&kR128GainTags, -HUGE_VAL, std::nullopt, {{"R128_TRACK_GAIN", "0"}}},
        {&kReplayGainTags,
         -12.346,
         -14.0,
         {{"REPLAYGAIN_TRACK_GAIN", "-5.65 dB"},
          {"REPLAYGAIN_TRACK_PEAK", "0.500000"},
          {"REPLAYGAIN_ALBUM_GAIN", "-4.00 dB"},
          {"REPLAYGAIN_ALBUM_PEAK", "0.900000"}}},
    };
    for (const Case& c : cases) {
        // The album peak differs from the track's 0.5, so a mix-up of the two would show.
        const std::optional<MeasuredLoudness> album =
            c.albumLufs ? std::optional(MeasuredLoudness{*c.albumLufs, 0.9}) : std::nullopt;
        EXPECT_EQ(GainTags::changes(*c.style, {c.trackLufs, 0.5}, album).entries, c.expected)
            << c.style->trackGain << " " << c.trackLufs;
    }
}

TEST(GainTags, RemoveTakesOnlyTheStylesNames) {
    TagList tags;
    tags.add("TITLE", "Kept");
    // Stored in lower case, so the removal has to match names without regard to case.
    tags.add("replaygain_track_gain", "-1.00 dB");
    tags.add("REPLAYGAIN_ALBUM_PEAK", "0.5");
    tags.add("R128_TRACK_GAIN", "12");
    GainTags::remove(kReplayGainTags, tags);
    EXPECT_EQ(tags.entries, (std::vector<TagEntry>{{"TITLE", "Kept"}, {"R128_TRACK_GAIN", "12"}}));
}

}  // namespace
