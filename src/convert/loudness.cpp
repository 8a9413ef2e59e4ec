/*
 * Keeps one process-wide loudness target behind a mutex, copied in and out whole, and works out
 * the gain for a measured input.
 */
#include "convert/loudness.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

std::mutex lock;
std::optional<LoudnessTarget> current;

}  // namespace

double LoudnessTarget::gainFor(double integrated, double truePeak) const {
    if (!std::isfinite(integrated)) {
        return 0;
    }
    const double gain = lufs - integrated;
    if (truePeak <= 0) {
        return gain;
    }
    // With the defaults, -30 LUFS and a peak of 0.5 (about -6.02 dB) ask for 12 dB but get 5.02.
    return std::min(gain, peakLimitDb - 20 * std::log10(truePeak));
}

bool setLoudnessTarget(std::optional<LoudnessTarget> target) {
    // Negating the whole range test refuses NaN too.
    if (target && !(target->lufs >= -70 && target->lufs <= 0 && target->peakLimitDb >= -20 &&
                    target->peakLimitDb <= 0)) {
        return false;
    }
    const std::lock_guard<std::mutex> hold(lock);
    current = target;
    return true;
}

std::optional<LoudnessTarget> loudnessTarget() {
    const std::lock_guard<std::mutex> hold(lock);
    return current;
}
