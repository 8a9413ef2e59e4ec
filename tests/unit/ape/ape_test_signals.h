// Test signals for the APE codec tests, made at run time, and the shared
// steps of the tests: compress PCM, decode it with ffmpeg and with ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace apetest {

enum class Signal {
    MultiTone,     // three tones, slowly modulated, with a little noise
    Noise,         // full-range white noise
    Silence,       // digital zero
    Square,        // full-scale square wave
    FirstSilent,   // stereo: the first channel zero, a tone in the second
    SecondSilent,  // stereo: a tone in the first channel, the second zero
    Identical,     // stereo: the same tone in both channels
    Sections,      // noise, silence, identical channels, one silent channel, tone
};

const char* signalName(Signal signal);

struct PcmFormat {
    int rate;
    int bits;
    int channels;
    int blockAlign() const { return bits / 8 * channels; }
    // ffmpeg's name for the raw format.
    const char* ffmpegFormat() const { return bits == 8 ? "u8" : bits == 16 ? "s16le" : "s24le"; }
};

// Interleaved little-endian PCM (8-bit unsigned), the same for the same
// arguments. Sections change every `sectionBlocks` blocks.
std::vector<uint8_t> makePcm(Signal signal, const PcmFormat& format, uint32_t blocks,
                             uint32_t sectionBlocks = 73728);

// Compresses pcm to path through LockBuffer/UnlockBuffer in uneven pieces,
// on `threads` threads; returns the first non-zero result of Start, the
// pieces or Finish.
int compress(const std::string& path, const PcmFormat& format, int level,
             const std::vector<uint8_t>& pcm, int64_t maxAudioBytes = -1, uint32_t threads = 1);

// What ffmpeg decodes, with CRCs checked; *ok false when it reports anything.
std::vector<uint8_t> ffmpegDecode(const std::string& path, const PcmFormat& format, bool* ok,
                                  std::string* messages = nullptr);
// The same for several files in one run of ffmpeg; *ok false when it reports
// anything for any of them.
std::vector<std::vector<uint8_t>> ffmpegDecode(const std::vector<std::string>& paths,
                                               const PcmFormat& format, bool* ok,
                                               std::string* messages = nullptr);

// What our decompressor decodes, asking for `piece` blocks a call; *result
// gets the first non-zero GetData result (or the create error).
std::vector<uint8_t> ourDecode(const std::string& path, int64_t piece, int* result,
                               uint32_t threads = 1);

}  // namespace apetest
