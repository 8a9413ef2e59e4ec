/*
 * Makes test audio, decodes WMA files with outside tools and measures how close decoded samples
 * are to their source. Codecs may shift the audio in time, so the comparison first searches for
 * the best offset and then computes the signal-to-noise ratio over the whole overlap. The ffmpeg
 * round trip gives a reference value from the same measurement.
 */
#include "wma_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "channel_tones.h"
#include "media_probe.h"

namespace sxtest {

// Moving pitches give a shift search one clear match; a steady 440 Hz tone at 44100 Hz looks
// nearly the same every 100 frames.
void makeSweep(const std::string& path, int rate, int channels, double seconds) {
    mustRun("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
            quote(path) + " synth " + std::to_string(seconds) +
            " sine 150-7000 sine 6000-200 gain -8 2>&1");
}

std::vector<int16_t> gstSamples16(const std::string& path, const std::string& raw) {
    int status = 0;
    const std::string out =
        run("gst-launch-1.0 -q filesrc location=" + quote(path) +
                " ! asfdemux ! avdec_wmav2 ! audioconvert ! audio/x-raw,format=S16LE ! filesink "
                "location=" +
                quote(raw) + " 2>&1",
            &status);
    EXPECT_EQ(status, 0) << out;
    return samples16(readFile(raw));
}

double alignedSnr(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded,
                  int channels, int maxShift, int* bestShift) {
    const auto frames = [channels](const std::vector<int16_t>& v) {
        return static_cast<int64_t>(v.size()) / channels;
    };
    const int64_t sourceFrames = frames(source);
    const int64_t decodedFrames = frames(decoded);
    // The shift is the one of least error on a window from the middle of the decoded audio.
    const int64_t window = std::min<int64_t>(4096, decodedFrames / 4);
    // For 8000 decoded frames the window is 2000 long and starts at 3000, away from the edges
    // where codecs add padding or fade in.
    const int64_t from = decodedFrames / 2 - window / 2;
    double best = 1e300;
    int bestAt = 0;
    for (int shift = -maxShift; shift <= maxShift; ++shift) {
        // Shifts that would read outside the source are skipped; if none fits, bestAt stays 0.
        if (from + shift < 0 || from + window + shift > sourceFrames) {
            continue;
        }
        double error = 0;
        // Stops once the error reaches the best so far, as such a shift can no longer win.
        for (int64_t i = from; i < from + window && error < best; ++i) {
            for (int c = 0; c < channels; ++c) {
                const double e = static_cast<double>(decoded[i * channels + c]) -
                                 source[(i + shift) * channels + c];
                error += e * e;
            }
        }
        if (error < best) {
            best = error;
            bestAt = shift;
        }
    }
    if (bestShift != nullptr) {
        *bestShift = bestAt;
    }
    double signal = 0;
    double noise = 0;
    // Decoded frame i pairs with source frame i + bestAt. Audio delayed by 100 frames gives -100,
    // so the sum starts at i = 100, source frame 0.
    for (int64_t i = std::max<int64_t>(0, -bestAt); i < decodedFrames && i + bestAt < sourceFrames;
         ++i) {
        for (int c = 0; c < channels; ++c) {
            const double s = source[(i + bestAt) * channels + c];
            const double d = decoded[i * channels + c];
            signal += s * s;
            noise += (s - d) * (s - d);
        }
    }
    // The floor of 1 avoids dividing by zero when the samples are identical. A signal of 1e6 with
    // noise of 1e4 gives 20 dB.
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

double ffmpegRoundTripSnr(const TempDir& dir, const std::string& wav, int kbps, int channels) {
    // The file names are fixed, so calls that share dir overwrite each other's files and must not
    // overlap.
    const std::string wma = dir.file("reference.wma");
    mustRun("ffmpeg -v error -y -i " + quote(wav) + " -c:a wmav2 -b:a " + std::to_string(kbps) +
            "k " + quote(wma) + " 2>&1");
    const std::vector<int16_t> source = ffmpegSamples16(wav, dir.file("reference.src.raw"));
    const std::vector<int16_t> decoded = ffmpegSamples16(wma, dir.file("reference.raw"));
    return alignedSnr(source, decoded, channels, 6144);
}

}  // namespace sxtest
