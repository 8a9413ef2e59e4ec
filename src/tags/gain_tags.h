// How a format's tags carry loudness: the names of the track and album
// values, the loudness they are relative to and how a gain is written.
#pragma once

#include <optional>

#include "tags/tag_list.h"

struct GainTagStyle {
    enum class Text {
        Decibels,  // "-6.54 dB", and peaks as "0.987654"
        Q78,       // a gain in 1/256 dB as a whole number; no peaks
    };
    double referenceLufs = -18;
    const char* trackGain = nullptr;
    const char* trackPeak = nullptr;  // null: not stored
    const char* albumGain = nullptr;
    const char* albumPeak = nullptr;
    Text text = Text::Decibels;
};

// ReplayGain 2.0 (-18 LUFS), the tags of every format but Opus.
inline constexpr GainTagStyle kReplayGainTags = {-18,
                                                 "REPLAYGAIN_TRACK_GAIN",
                                                 "REPLAYGAIN_TRACK_PEAK",
                                                 "REPLAYGAIN_ALBUM_GAIN",
                                                 "REPLAYGAIN_ALBUM_PEAK",
                                                 GainTagStyle::Text::Decibels};
// Opus's output gain tags, relative to -23 LUFS.
inline constexpr GainTagStyle kR128GainTags = {
    -23, "R128_TRACK_GAIN", nullptr, "R128_ALBUM_GAIN", nullptr, GainTagStyle::Text::Q78};

// A measured piece of audio: integrated loudness (LUFS) and true peak
// (linear).
struct MeasuredLoudness {
    double integrated = 0;
    double truePeak = 0;
};

class GainTags {
  public:
    // The gain in dB that brings audio of that loudness to the style's
    // reference; 0 for silence.
    static double gain(const GainTagStyle& style, double integrated);
    // The tags of the measurements in the style, as changes to merge into a
    // file's tags: the track values, and the album values when album is given.
    static TagList changes(const GainTagStyle& style, const MeasuredLoudness& track,
                           const std::optional<MeasuredLoudness>& album);
    // Removes the style's names from tags (values that no longer hold once
    // the audio's level changed).
    static void remove(const GainTagStyle& style, TagList& tags);
};
