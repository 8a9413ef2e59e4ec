// One sine a channel, to check that each channel ends up in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sxtest {

// Interleaved 16-bit little-endian samples.
std::vector<int16_t> samples16(const std::vector<uint8_t>& bytes);
// A 2-second 44.1 kHz 16-bit WAV file written by sox in which channel c
// (in WAVE order) is a sine of frequencies[c].
void makeChannelTones(const std::string& path, int channels,
                      const std::vector<double>& frequencies);
// Expects channel c of the interleaved samples to hold frequencies[c] within
// 5 %, as its zero crossings tell.
void expectChannelFrequencies(const std::vector<int16_t>& pcm, int channels,
                              const std::vector<double>& frequencies, int rate = 44100);

}  // namespace sxtest
