/*
 * Makes test signals as raw PCM and moves them through the compressor and two decoders, ours and
 * ffmpeg. makePcm computes each sample as a number around -1 to 1, scales it to the sample width
 * and stores it in little-endian order. compress writes the PCM to an APE file in uneven pieces,
 * and the decode functions return the bytes for comparison with the source. The signals are
 * computed from fixed formulas and seeds, so a failing case can be repeated.
 */
#include "ape_test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "formats/ape/ape_compress.h"
#include "formats/ape/ape_decompress.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace apetest {

namespace {

// xorshift64*: a fixed sequence for every run.
class Random {
  public:
    // The added 1 matters for seed 0: a state of zero would stay zero after every shift, while
    // this starts at 1.
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // The multiplication shapes only the returned value and is not stored in the state. uniform
    // keeps the top 53 bits, as many as a double holds exactly, divides by 2^52 to get a value
    // from 0 to below 2, and subtracts 1.
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // Uniform in [-1, 1).
    double uniform() { return static_cast<double>(next() >> 11) / 4503599627370496.0 - 1.0; }

  private:
    uint64_t state_;
};

// A sum of three sines whose loudness swings between 0.2 and 1.0 of full depth. The peak stays
// within 0.25 + 0.15 + 0.08 = 0.48, so it is never clipped. Channels differ by 3 Hz in the first
// sine and in the phase of the second, which makes them similar but not equal.
double tone(uint32_t t, int rate, int channel) {
    const double s = static_cast<double>(t) / rate;
    const double pi2 = 6.283185307179586;
    const double depth = 0.6 + 0.4 * std::sin(pi2 * 0.7 * s);
    return depth *
           (0.25 * std::sin(pi2 * (220.0 + 3 * channel) * s) +
            0.15 * std::sin(pi2 * 1250.0 * s + channel) + 0.08 * std::sin(pi2 * 5100.0 * s));
}

// Eight-bit samples are stored unsigned, so -128 becomes 0 and 127 becomes 255. Wider ones are
// stored in two's complement, lowest byte first: -2 at 16 bits is FE FF. The value must already be
// within the range of the width.
void putSample(uint8_t* p, int bits, int64_t v) {
    if (bits == 8) {
        p[0] = static_cast<uint8_t>(v + 128);
    } else {
        for (int i = 0; i < bits / 8; ++i) {
            p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        }
    }
}

}  // namespace

const char* signalName(Signal signal) {
    // Without a default label, a compiler with switch warnings on can point out a signal that was
    // added but not named here.
    switch (signal) {
        case Signal::MultiTone:
            return "MultiTone";
        case Signal::Noise:
            return "Noise";
        case Signal::Silence:
            return "Silence";
        case Signal::Square:
            return "Square";
        case Signal::FirstSilent:
            return "FirstSilent";
        case Signal::SecondSilent:
            return "SecondSilent";
        case Signal::Identical:
            return "Identical";
        case Signal::Sections:
            return "Sections";
    }
    return "?";
}

std::vector<uint8_t> makePcm(Signal signal, const PcmFormat& format, uint32_t blocks,
                             uint32_t sectionBlocks) {
    // Widened to size_t before multiplying, so a long signal does not wrap in 32 bits.
    std::vector<uint8_t> pcm(static_cast<size_t>(blocks) * format.blockAlign());
    // For 16 bits this gives 32767, and bottom becomes -32768.
    const int64_t top = (int64_t{1} << (format.bits - 1)) - 1;
    const int64_t bottom = -top - 1;
    // The seed depends on the signal and the width alone, so a call with the same arguments gives
    // the same bytes.
    Random random(static_cast<uint64_t>(signal) * 131 + static_cast<uint64_t>(format.bits));
    const int width = format.bits / 8;
    for (uint32_t t = 0; t < blocks; ++t) {
        Signal kind = signal;
        // Sections changes the signal every sectionBlocks blocks and starts over after five. With
        // 1000, block 5200 is in section 5 and is noise again. sectionBlocks must not be 0 for
        // this signal.
        if (signal == Signal::Sections) {
            constexpr Signal kOrder[] = {Signal::Noise, Signal::Silence, Signal::Identical,
                                         Signal::SecondSilent, Signal::MultiTone};
            kind = kOrder[(t / sectionBlocks) % 5];
        }
        for (int c = 0; c < format.channels; ++c) {
            double v = 0;
            switch (kind) {
                case Signal::MultiTone:
                    // The small noise, about 33 steps either way at 16 bits, keeps the tone from
                    // being perfectly smooth.
                    v = tone(t, format.rate, c) + 0.001 * random.uniform();
                    break;
                case Signal::Noise:
                    v = random.uniform();
                    break;
                case Signal::Silence:
                    v = 0;
                    break;
                // Each half-period lasts 50 blocks: for t from 0 to 49 the first channel is at 1
                // and the second at -1, and from 50 on they change places.
                case Signal::Square:
                    // In opposite phase in a second channel: the widest stereo
                    // difference there is.
                    v = ((t / 50) % 2 == 0) == (c == 0) ? 1.0 : -1.0;
                    break;
                case Signal::FirstSilent:
                    v = c == 0 ? 0 : tone(t, format.rate, 0);
                    break;
                case Signal::SecondSilent:
                    v = c == 1 ? 0 : tone(t, format.rate, 0);
                    break;
                case Signal::Identical:
                    v = tone(t, format.rate, 0);
                    break;
                // Not reached, since kind was replaced by one of the five section signals above.
                case Signal::Sections:
                    break;
            }
            // Scaling by top + 1 makes -1.0 land exactly on bottom, and the clamp then brings 1.0
            // down from 32768 to 32767 at 16 bits.
            const auto sample =
                std::clamp<int64_t>(std::llround(v * static_cast<double>(top + 1)), bottom, top);
            putSample(pcm.data() + static_cast<size_t>(t) * format.blockAlign() + c * width,
                      format.bits, sample);
        }
    }
    return pcm;
}

// Returns the first error met, or APE_SUCCESS once the file is finished.
int compress(const std::string& path, const PcmFormat& format, int level,
             const std::vector<uint8_t>& pcm, int64_t maxAudioBytes, uint32_t threads) {
    std::unique_ptr<IAPECompress> compressor(CreateIAPECompress());
    compressor->SetThreads(threads);
    const WAVEFORMATEX wave =
        makePcmFormat(static_cast<uint32_t>(format.rate), static_cast<uint16_t>(format.bits),
                      static_cast<uint16_t>(format.channels));
    int result = compressor->Start(path.c_str(), &wave, maxAudioBytes, level, nullptr,
                                   CREATE_WAV_HEADER_ON_DECOMPRESSION);
    if (result != APE_SUCCESS) {
        return result;
    }
    // Pieces of uneven sizes that do not respect block boundaries.
    size_t done = 0;
    // The piece sizes run 1, 10, 73, 514, 3601, 25210, and then the remainder caps them at 100002
    // bytes.
    for (size_t piece = 1; done < pcm.size() && result == APE_SUCCESS; piece = piece * 7 + 3) {
        int64_t room = 0;
        unsigned char* target = compressor->LockBuffer(&room);
        // Without room the loop could not advance, so it gives up instead of running forever.
        if (target == nullptr || room <= 0) {
            ADD_FAILURE() << "LockBuffer gave no room";
            return -1;
        }
        // std::min over a list needs a single type. Casting room is fine here because it was just
        // found to be positive.
        const size_t n = std::min({pcm.size() - done, static_cast<size_t>(room), piece % 100003});
        std::memcpy(target, pcm.data() + done, n);
        result = compressor->UnlockBuffer(static_cast<int64_t>(n), true);
        done += n;
    }
    // Finish is called even when a piece failed, but the earlier error is the one returned.
    const int finished = compressor->Finish(nullptr, 0, 0);
    return result != APE_SUCCESS ? result : finished;
}

// Decodes all the files in one ffmpeg run and returns their samples in the order of paths. ok must
// not be null, while messages may be. The results are filled even after a failure, so look at ok
// first.
std::vector<std::vector<uint8_t>> ffmpegDecode(const std::vector<std::string>& paths,
                                               const PcmFormat& format, bool* ok,
                                               std::string* messages) {
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -xerror";
    for (const std::string& path : paths) {
        // This is an input option in ffmpeg and covers only the next -i, so it is repeated for
        // every file.
        command += " -err_detect crccheck+explode -i " + sxtest::quote(path);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        command += " -map " + std::to_string(i) + ":a -f " + format.ffmpegFormat() + " -y " +
                   sxtest::quote(paths[i] + ".raw");
    }
    int status = 0;
    // Standard error is merged into the output. At this log level any text is a complaint, so ok
    // needs an empty output as well as status 0.
    const std::string out = sxtest::run(command + " 2>&1", &status);
    *ok = status == 0 && out.empty();
    if (messages != nullptr) {
        *messages = out;
    }
    std::vector<std::vector<uint8_t>> decoded;
    for (const std::string& path : paths) {
        decoded.push_back(sxtest::readFile(path + ".raw"));
        // The raw files are as large as the uncompressed audio, so each is deleted once it has
        // been read.
        std::remove((path + ".raw").c_str());
    }
    return decoded;
}

std::vector<uint8_t> ffmpegDecode(const std::string& path, const PcmFormat& format, bool* ok,
                                  std::string* messages) {
    return ffmpegDecode(std::vector<std::string>{path}, format, ok, messages).front();
}

// Decodes with our own decompressor, piece blocks at a time, and returns all the audio delivered
// before the end or the first error. If the file does not open, the result is empty and *result
// holds the reason.
std::vector<uint8_t> ourDecode(const std::string& path, int64_t piece, int* result,
                               uint32_t threads) {
    *result = APE_SUCCESS;
    std::vector<uint8_t> pcm;
    std::unique_ptr<IAPEDecompress> decompressor(
        CreateIAPEDecompress(path.c_str(), result, threads));
    if (!decompressor) {
        return pcm;
    }
    const int64_t align = decompressor->GetInfo(APE_INFO_BLOCK_ALIGN);
    // GetData counts in blocks and the vector in bytes, hence the factor align here and in the
    // insert below.
    std::vector<uint8_t> buffer(static_cast<size_t>(piece * align));
    for (;;) {
        // Starts at -1 so that a call that never sets the count is caught by the check below.
        int64_t got = -1;
        const int r = decompressor->GetData(buffer.data(), piece, &got);
        // Must come before the copy, which would otherwise run past the buffer.
        if (got < 0 || got > piece) {
            ADD_FAILURE() << "GetData retrieved " << got;
            break;
        }
        // Copied before the return code is examined, so blocks handed over together with an error
        // are kept and can be compared.
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + got * align);
        if (r != APE_SUCCESS) {
            *result = r;
            break;
        }
        // Only a successful call with no blocks ends the audio; a short one is followed by another
        // call.
        if (got == 0) {
            break;
        }
    }
    return pcm;
}

}  // namespace apetest
