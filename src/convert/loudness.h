// The loudness target of the conversions that start after it is set: the
// integrated loudness to bring the input to, and the true peak it may not pass.
#pragma once

#include <optional>

struct LoudnessTarget {
    double lufs = -18;
    double peakLimitDb = -1;  // dBTP

    // The gain in dB that brings a measured input (LUFS, linear true peak)
    // to the target, lowered so that its true peak stays at or under the
    // limit; 0 for silence.
    double gainFor(double integrated, double truePeak) const;
};

// Stores the target (none: no gain). False, keeping the old one, for a
// target outside -70 to 0 LUFS or a limit outside -20 to 0 dBTP.
bool setLoudnessTarget(std::optional<LoudnessTarget> target);
std::optional<LoudnessTarget> loudnessTarget();
