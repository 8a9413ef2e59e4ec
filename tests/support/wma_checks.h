// Checks of Windows Media Audio output: GStreamer's decoding, the aligned
// signal-to-noise ratio against the source, and ffmpeg's own wmav2 round
// trip as the yardstick.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace sxtest {

// A 16-bit WAV file written by sox of a sine sweep a channel (rising on the
// first, falling on the second): a signal without a period, so that a
// decoding lines up with it at one shift only.
void makeSweep(const std::string& path, int rate, int channels, double seconds);
// GStreamer's decoding (asfdemux, avdec_wmav2) as interleaved 16-bit
// samples; fails the current test when gst-launch fails. `raw` is the
// scratch file.
std::vector<int16_t> gstSamples16(const std::string& path, const std::string& raw);
// The signal-to-noise ratio in dB of decoded against source at the shift
// (decoded frame i against source frame i + shift, |shift| <= maxShift
// frames) that matches them best, over the frames both hold.
double alignedSnr(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded,
                  int channels, int maxShift, int* bestShift = nullptr);
// The aligned SNR of ffmpeg's own wmav2 encoding of wav at kbps, decoded
// by ffmpeg.
double ffmpegRoundTripSnr(const TempDir& dir, const std::string& wav, int kbps, int channels);

}  // namespace sxtest
