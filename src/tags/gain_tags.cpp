/*
 * Turns measured loudness into tag entries laid out by a style. changes() starts an empty list and
 * sends the track, then the album if present, through one helper that formats gain and peak.
 * remove() deletes the same names from a caller's list.
 */
#include "tags/gain_tags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string gainText(const GainTagStyle& style, double gain) {
    char text[32];
    if (style.text == GainTagStyle::Text::Q78) {
        // In steps of 1/256 dB, -6.5 dB becomes -1664; the clamp keeps the result in signed 16-bit
        // range, so 200 dB gives 32767.
        const long q = std::clamp(std::lround(gain * 256), -32768L, 32767L);
        std::snprintf(text, sizeof text, "%ld", q);
    } else {
        std::snprintf(text, sizeof text, "%.2f dB", gain);
    }
    return text;
}

std::string peakText(double peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

void addValues(TagList& tags, const GainTagStyle& style, const char* gainName, const char* peakName,
               const MeasuredLoudness& measured) {
    tags.add(gainName, gainText(style, GainTags::gain(style, measured.integrated)));
    if (peakName != nullptr) {
        tags.add(peakName, peakText(measured.truePeak));
    }
}

}  // namespace

double GainTags::gain(const GainTagStyle& style, double integrated) {
    // Infinite or NaN loudness would spread into the tag text, so it yields 0.
    return std::isfinite(integrated) ? style.referenceLufs - integrated : 0;
}

void GainTags::remove(const GainTagStyle& style, TagList& tags) {
    for (const char* name : {style.trackGain, style.trackPeak, style.albumGain, style.albumPeak}) {
        if (name != nullptr) {
            tags.remove(name);
        }
    }
}

TagList GainTags::changes(const GainTagStyle& style, const MeasuredLoudness& track,
                          const std::optional<MeasuredLoudness>& album) {
    TagList tags;
    addValues(tags, style, style.trackGain, style.trackPeak, track);
    if (album) {
        addValues(tags, style, style.albumGain, style.albumPeak, *album);
    }
    return tags;
}
