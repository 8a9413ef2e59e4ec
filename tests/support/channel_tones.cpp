/*
 * Has sox write a different sine into each channel and recovers each frequency from interleaved
 * samples by counting sign changes, so that swapped channels show up as wrong frequencies.
 */
#include "channel_tones.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace sxtest {

std::vector<int16_t> samples16(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // The low byte comes first: 0x00 0x80 becomes 0x8000, which is -32768. An odd byte at the
        // end is dropped by the halved size.
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return out;
}

void makeChannelTones(const std::string& path, int channels,
                      const std::vector<double>& frequencies) {
    std::string synth =
        "sox -n -r 44100 -c " + std::to_string(channels) + " -b 16 " + quote(path) + " synth 2";
    for (int c = 0; c < channels; ++c) {
        synth += " sine " + std::to_string(static_cast<int>(frequencies[c]));
    }
    mustRun(synth + " 2>&1");
}

void expectChannelFrequencies(const std::vector<int16_t>& pcm, int channels,
                              const std::vector<double>& frequencies, int rate) {
    const size_t frames = pcm.size() / channels;
    for (int c = 0; c < channels; ++c) {
        int crossings = 0;
        for (size_t f = 1; f < frames; ++f) {
            const bool was = pcm[(f - 1) * channels + c] < 0;
            const bool is = pcm[f * channels + c] < 0;
            crossings += was != is ? 1 : 0;
        }
        // A sine changes sign twice a cycle, so 880 crossings in one second mean 440 Hz.
        const double frequency = crossings / 2.0 / (static_cast<double>(frames) / rate);
        EXPECT_NEAR(frequency, frequencies[c], frequencies[c] * 0.05) << "channel " << c;
    }
}

}  // namespace sxtest
