// WAV and AVI input to WAV output through SXConvertFile, checked with sox,
// ffprobe and ffmpeg's decoding of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "channel_tones.h"
#include "conversion.h"
#include "media_probe.h"
#include "test_support.h"
#include "util/wave_header.h"
#include "wave_file.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

// The samples of a WAV file's data chunk, 16 bits each.
std::vector<int16_t> wavSamples(const std::string& path) {
    return sxtest::samples16(sxtest::readWave(path).data);
}

// ffmpeg's decoding of a file as 16-bit samples, with extra options.
std::vector<int16_t> ffmpegPcm(const TempDir& dir, const std::string& path,
                               const std::string& options = "") {
    return sxtest::ffmpegSamples16(path, dir.file("ffmpeg.raw"), options);
}

// Returns sox's text with its closing newline, so callers compare against a value plus "\n". The
// error stream is merged in, so a warning from sox would also break the comparison.
std::string soxInfo(const std::string& path, const char* what) {
    return mustRun("sox --i " + std::string(what) + " " + quote(path) + " 2>&1");
}

// std::stod ignores the newline after the number but throws when ffprobe prints no number, so the
// stream must have a known duration.
double probeDuration(const std::string& path) {
    return std::stod(sxtest::ffprobe(path, "stream=duration"));
}

// The header of a finished WAV file: 44 bytes, the sizes of its length.
void expectHeader(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits) {
    const std::vector<uint8_t> file = sxtest::readFile(path);
    // The reads at offsets 4 and 40 need these 44 bytes, and a shorter file would make the
    // subtraction of 44 wrap around. ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(file.size(), 44u);
    // The RIFF size leaves out its own first 8 bytes. For 1.5 seconds of 44100 Hz 16-bit stereo
    // the data is 264600 bytes, the file 264644 and this field 264636.
    EXPECT_EQ(getLe32(file.data() + 4), file.size() - 8);
    // Offset 40 is the data size only when the format chunk has 16 bytes. The equality also rules
    // out a pad byte or another chunk after the data.
    EXPECT_EQ(getLe32(file.data() + 40), file.size() - 44);
    EXPECT_EQ(soxInfo(path, "-r"), std::to_string(rate) + "\n");
    EXPECT_EQ(soxInfo(path, "-c"), std::to_string(channels) + "\n");
    EXPECT_EQ(soxInfo(path, "-b"), std::to_string(bits) + "\n");
}

// Fields not given here keep the defaults of Request. A test for another output type sets the rest
// itself, as the Ogg test does.
Request wavRequest(uint32_t rate, uint16_t channels, uint16_t bits, uint8_t flags = 0) {
    Request r;
    r.rate = rate;
    r.channels = channels;
    r.bits = bits;
    r.flags = flags;
    return r;
}

TEST(WavConversion, IdenticalFormatsCopyTheData) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    // Each channel gets its own tone, 300 Hz and 2000 Hz, so swapped or mixed channels would
    // change the samples.
    mustRun("sox -n -r 44100 -c 2 -b 16 -t wavpcm " + quote(in) +
            " synth 1.5 sine 300 sine 2000 gain -4 2>&1");
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(sxtest::convert(in, out, wavRequest(44100, 2, 16)), 0);
    // The whole file is compared, header included. This works because sox also writes the plain
    // 44-byte header here.
    EXPECT_EQ(sxtest::readFile(out), sxtest::readFile(in));
    expectHeader(out, 44100, 2, 16);
    EXPECT_EQ(soxInfo(out, "-s"), soxInfo(in, "-s"));
    EXPECT_NEAR(probeDuration(out), 1.5, 1e-4);
    // Exactly these two names may remain; a temporary file left by the conversion would show up as
    // a third.
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// Rate, channel and width changes: the lengths and values of the converter.
TEST(WavConversion, FormatChanges) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    mustRun("sox -n -r 44100 -c 2 -b 16 -t wavpcm " + quote(in) +
            " synth 1 sine 300 sine 2000 gain -4 2>&1");
    // The samples are interleaved: frame i has its left sample at 2 * i and its right one at 2 * i
    // + 1.
    const std::vector<int16_t> input = wavSamples(in);
    const std::string out = dir.file("out.wav");

    // Stereo to mono, frame for frame: (left + right) / 2 toward zero.
    ASSERT_EQ(sxtest::convert(in, out, wavRequest(44100, 1, 16)), 0);
    expectHeader(out, 44100, 1, 16);
    const std::vector<int16_t> mono = wavSamples(out);
    // The count comes first because the loop reads input up to index 2 * 44100 - 1; more mono
    // samples than this would run past its end.
    ASSERT_EQ(mono.size(), 44100u);
    for (size_t i = 0; i < mono.size(); ++i) {
        // The sum is made in int, so two full-scale samples do not overflow. Division drops the
        // fraction: -3 and 0 give -1, not -2.
        ASSERT_EQ(mono[i], (input[2 * i] + input[2 * i + 1]) / 2) << i;
    }

    // 16 to 8 bits: value / 256 + 128, frame for frame.
    ASSERT_EQ(sxtest::convert(in, out, wavRequest(44100, 2, 8)), 0);
    expectHeader(out, 44100, 2, 8);
    const std::vector<uint8_t> eight = sxtest::readFile(out);
    // One byte per sample and two samples per frame: 44 + 88200 = 88244 bytes.
    ASSERT_EQ(eight.size(), 44u + 2 * 44100);
    for (size_t i = 0; i < 2 * 44100; ++i) {
        // 8-bit WAV samples are unsigned with silence at 128. 300 becomes 1 + 128 = 129, -300
        // becomes -1 + 128 = 127, and the extremes -32768 and 32767 become 0 and 255.
        ASSERT_EQ(eight[44 + i], static_cast<uint8_t>(input[i] / 256 + 128)) << i;
    }

    struct Case {
        Request request;
        double frames;
    };
    // The input lasts one second, so the expected frame count is the same number as the output
    // rate.
    const Case cases[] = {
        {wavRequest(48000, 2, 16), 48000},
        {wavRequest(22050, 1, 16), 22050},
        {wavRequest(8000, 2, 16), 8000},
        {wavRequest(96000, 2, 24), 96000},
        {wavRequest(48000, 2, 16, HighQualityResample), 48000},
        {wavRequest(32000, 1, 16, HighQualityResample), 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request.rate) + " Hz, " + std::to_string(c.request.channels) +
                     " channels, " + std::to_string(c.request.bits) + " bits" +
                     (c.request.flags != 0 ? ", high quality" : ""));
        // Every case writes the same output path, so from the second case on an existing file is
        // replaced. A failed ASSERT ends the whole test, not just this case.
        ASSERT_EQ(sxtest::convert(in, out, c.request), 0);
        expectHeader(out, c.request.rate, c.request.channels, c.request.bits);
        EXPECT_NEAR(std::stod(soxInfo(out, "-s")), c.frames, 2);
        // Which length check is stricter depends on the rate. At 96000 Hz 0.0001 seconds is almost
        // ten frames, so the two-frame limit above decides; at 8000 Hz it is less than one frame,
        // so this line does.
        EXPECT_NEAR(probeDuration(out), 1.0, 1e-4);
    }
}

// A 48 kHz file of the fuzzer to lower rates through the fast resampler
// (whose counting pass once did arithmetic on a null input): the lengths of
// the rates, and a 440 Hz tone close to sox's conversion of it.
TEST(WavConversion, FastDownsamplingOfA48kHzFile) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    sxtest::writeFile(
        in, sxtest::readFile(sxtest::sourceDir() + "/tests/fixtures/fuzz/valid-48k-stereo.wav"));
    for (const uint32_t rate : {44100u, 22050u}) {
        SCOPED_TRACE(rate);
        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convert(in, out, wavRequest(rate, 2, 16)), 0);
        expectHeader(out, rate, 2, 16);
        const std::string peer = dir.file("sox.wav");
        mustRun("sox " + quote(in) + " -t wavpcm " + quote(peer) + " rate " + std::to_string(rate) +
                " 2>&1");
        const std::vector<int16_t> ours = wavSamples(out);
        const std::vector<int16_t> theirs = wavSamples(peer);
        EXPECT_NEAR(static_cast<double>(ours.size()), 2 * 24000.0 * rate / 48000, 4);
        double error = 0;
        double signal = 0;
        for (size_t i = 400; i + 400 < std::min(ours.size(), theirs.size()); ++i) {
            error += std::pow(ours[i] - theirs[i], 2);
            signal += std::pow(theirs[i], 2);
        }
        // 29 and 24 dB measured: the group averages lag sox's filter by a
        // fraction of a sample.
        EXPECT_GT(10 * std::log10(signal / error), 20);
    }
}

// The high-quality resampler against sox's best rate conversion.
TEST(WavConversion, HighQualityResampleMatchesSox) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    sxtest::makeTone(in, 44100, 2, 16, 1.0);
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(sxtest::convert(in, out, wavRequest(48000, 2, 16, HighQualityResample)), 0);
    const std::string peer = dir.file("sox.wav");
    // The -v option picks sox's very high quality rate conversion.
    mustRun("sox " + quote(in) + " -t wavpcm " + quote(peer) + " rate -v 48000 2>&1");
    const std::vector<int16_t> ours = wavSamples(out);
    const std::vector<int16_t> theirs = wavSamples(peer);
    // Both counts are of single samples, so a difference of 2 is one stereo frame.
    ASSERT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()), 2);
    double error = 0;
    double signal = 0;
    // The first and last 2000 samples, about 21 ms of stereo at 48000 Hz, are left out, since
    // resampling filters run past the signal at its ends. Adding 2000 to i, rather than
    // subtracting it from the size, keeps a short file from wrapping the unsigned count.
    for (size_t i = 2000; i + 2000 < std::min(ours.size(), theirs.size()); ++i) {
        error += std::pow(ours[i] - theirs[i], 2);
        signal += std::pow(theirs[i], 2);
    }
    // Better than 60 dB apart: the two differ in the last bits only.
    EXPECT_GT(10 * std::log10(signal / error), 60);
}

// Compressed and wide inputs decode to what ffmpeg decodes them to.
TEST(WavConversion, CodecInputsDecodeLikeFfmpeg) {
    // The rate, channels and bits describe the tone before it is encoded. The output is always 16
    // bits at the same rate, so no resampling blurs the comparison.
    struct Case {
        const char* name;
        int rate, channels, bits;
        const char* encode;  // ffmpeg options; "sox ..." for sox options
        uint16_t outChannels;
        // The largest difference allowed for one sample. Zero asks for identical values; one is
        // allowed where 24 bits are narrowed or six channels are mixed down.
        int tolerance;
    };
    const Case cases[] = {
        {"ima-adpcm", 22050, 2, 16, "-c:a adpcm_ima_wav", 2, 0},
        {"ms-adpcm", 44100, 1, 16, "-c:a adpcm_ms", 1, 0},
        {"a-law", 8000, 1, 16, "-c:a pcm_alaw", 1, 0},
        {"mu-law", 8000, 2, 16, "-c:a pcm_mulaw", 2, 0},
        {"gsm", 8000, 1, 16, "sox -e gsm-full-rate", 1, 0},
        {"float", 48000, 2, 16, "-c:a pcm_f32le", 2, 0},
        {"24-bit", 96000, 2, 24, "-c:a pcm_s24le", 2, 1},
        {"extensible-5.1", 44100, 6, 16, "sox", 2, 1},
        {"mp3", 44100, 2, 16, "-c:a libmp3lame -b:a 160k", 2, 0},
        // 8-bit input frame for frame: no leading zero frame, none lost.
        {"8-bit", 11025, 1, 8, "-c:a pcm_u8", 1, 0},
        {"8-bit-stereo", 22050, 2, 8, "-c:a pcm_u8", 2, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tone = dir.file("tone.wav");
        const std::string in = dir.file(std::string(c.name) + ".wav");
        const std::string out = dir.file("out.wav");
        sxtest::makeTone(tone, c.rate, c.channels, c.bits, 0.8);
        const std::string encode = c.encode;
        // The bare word "sox" means that the tone itself is the input. It must be tested before
        // the prefix below, which it would match too and so be written again by sox.
        if (encode == "sox") {
            mustRun("cp " + quote(tone) + " " + quote(in));
        } else if (encode.rfind("sox", 0) == 0) {
            // Cutting three characters keeps the space after "sox", so "sox -e gsm-full-rate" adds
            // " -e gsm-full-rate" between the two file names.
            mustRun("sox " + quote(tone) + encode.substr(3) + " " + quote(in) + " 2>&1");
        } else {
            mustRun("ffmpeg -v error -y -i " + quote(tone) + " " + encode + " -f wav " + quote(in) +
                    " 2>&1");
        }
        ASSERT_EQ(
            sxtest::convert(in, out, wavRequest(static_cast<uint32_t>(c.rate), c.outChannels, 16)),
            0);
        expectHeader(out, static_cast<uint32_t>(c.rate), c.outChannels, 16);
        const std::vector<int16_t> ours = wavSamples(out);
        const std::vector<int16_t> theirs =
            ffmpegPcm(dir, in, c.outChannels != c.channels ? "-ac 2" : "");
        sxtest::expectSamplesWithin(ours, theirs, c.tolerance);
        if (ours.size() != theirs.size()) {
            continue;
        }
        // The duration of the input, as ffmpeg decodes it (an MPEG file's own
        // header gives only an estimate).
        EXPECT_NEAR(probeDuration(out), static_cast<double>(theirs.size()) / c.outChannels / c.rate,
                    1e-4);
    }
}

TEST(WavConversion, AviWithVideoConvertsItsAudio) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 22050, 2, 16, 1.0);
    const std::string avi = dir.file("clip.avi");
    // The test picture source has no end of its own; -shortest stops ffmpeg when the tone is over.
    mustRun("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -i " + quote(tone) +
            " -shortest -c:v mjpeg -c:a pcm_s16le " + quote(avi) + " 2>&1");
    // The input type comes from the name: AVI files go in under a .wav name.
    const std::string in = dir.file("clip.wav");
    mustRun("cp " + quote(avi) + " " + quote(in));
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(sxtest::convert(in, out, wavRequest(22050, 2, 16)), 0);
    expectHeader(out, 22050, 2, 16);
    // The audio in the AVI is already PCM in the requested format, so the samples must match
    // exactly.
    EXPECT_EQ(wavSamples(out), ffmpegPcm(dir, avi));
}

// The 64-bit WAV of broadcast tools: RF64 as ffmpeg writes it, and BW64,
// the same layout under another name; the data chunk ends where ds64 says,
// also when another chunk follows it.
TEST(WavConversion, Rf64AndBw64ReadLikeFfmpeg) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 32000, 2, 16, 0.9);
    const std::string rf64 = dir.file("rf64.wav");
    // Without "always" a small file could stay a plain RIFF one. In RF64 the 32-bit size fields
    // are only placeholders, and the real sizes are in the ds64 chunk.
    mustRun("ffmpeg -v error -y -i " + quote(tone) + " -rf64 always " + quote(rf64) + " 2>&1");
    const std::vector<uint8_t> bytes = sxtest::readFile(rf64);
    // Makes sure that ffmpeg wrote the form under test; otherwise the loop would check an ordinary
    // WAV file.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
    std::vector<uint8_t> bw64 = bytes;
    std::memcpy(bw64.data(), "BW64", 4);
    std::vector<uint8_t> trailer = bytes;
    const std::string junk = "junk\x08\0\0\0trailing";
    trailer.insert(trailer.end(), junk.begin(), junk.end());
    const std::vector<int16_t> theirs = ffmpegPcm(dir, rf64);
    // 0.9 seconds at 32000 Hz are 28800 frames of two samples. This confirms the reference before
    // anything is compared with it.
    ASSERT_EQ(theirs.size(), 2u * 28800);
    // The first element names its type, which lets the others be plain braces. All variants are
    // held against the one decoding of the RF64 file.
    for (const auto& [name, file] :
         {std::pair{"rf64", bytes}, {"bw64", bw64}, {"trailer", trailer}}) {
        SCOPED_TRACE(name);
        const std::string in = dir.file(std::string(name) + ".in.wav");
        sxtest::writeFile(in, file);
        const std::string out = dir.file("out.wav");
        ASSERT_EQ(sxtest::convert(in, out, wavRequest(32000, 2, 16)), 0);
        EXPECT_EQ(wavSamples(out), theirs);
    }
}

// WAV input into another output: the converter stage between them.
TEST(WavConversion, CompressedWavToOgg) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 22050, 1, 16, 1.0);
    const std::string in = dir.file("in.wav");
    mustRun("ffmpeg -v error -y -i " + quote(tone) + " -c:a adpcm_ima_wav " + quote(in) + " 2>&1");
    // Mono ADPCM at 22050 Hz becomes stereo at 44100 Hz, so decoding, resampling and the channel
    // change all come before the Ogg encoder.
    Request ogg = wavRequest(44100, 2, 16, HighQualityResample);
    ogg.outputType = SX_OUTPUT_OGG;
    ogg.avgBytesPerSec = 3;
    const std::string out = dir.file("out.ogg");
    ASSERT_EQ(sxtest::convert(in, out, ogg), 0);
    mustRun("ogginfo " + quote(out) + " >/dev/null 2>&1");
    EXPECT_NEAR(probeDuration(out), probeDuration(in), 0.002);
}

// Bad input: -1, or a clean end of the data; no temporary file is left and an
// existing output stays as it was.
TEST(WavConversion, BadInput) {
    TempDir dir;
    const std::string good = dir.file("good.wav");
    mustRun("sox -n -r 8000 -c 1 -b 16 -t wavpcm " + quote(good) + " synth 0.5 sine 440 2>&1");
    const std::vector<uint8_t> file = sxtest::readFile(good);
    std::vector<uint8_t> fmt14 = file;
    fmt14.erase(fmt14.begin() + 34, fmt14.begin() + 36);
    putLe32(fmt14.data() + 16, 14);
    std::vector<uint8_t> longData = file;
    putLe32(longData.data() + 40, 0x00100000);
    std::vector<uint8_t> noFormat = file;
    std::memcpy(noFormat.data() + 12, "junk", 4);
    std::vector<uint8_t> noData = file;
    std::memcpy(noData.data() + 36, "junk", 4);
    const std::string video = dir.file("video.avi");
    mustRun("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=5 -t 0.4 -c:v mjpeg " +
            quote(video) + " 2>&1");
    // An AVI of the same audio, cut before its movie list.
    const std::string avi = dir.file("audio.avi");
    mustRun("ffmpeg -v error -y -i " + quote(good) + " -c:a pcm_s16le " + quote(avi) + " 2>&1");
    const std::vector<uint8_t> aviBytes = sxtest::readFile(avi);
    const std::string movi = "movi";
    const auto moviAt = std::search(aviBytes.begin(), aviBytes.end(), movi.begin(), movi.end());
    ASSERT_NE(moviAt, aviBytes.end());
    const std::vector<uint8_t> aviCut(aviBytes.begin(), moviAt - 8);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t result;
        size_t outputData;
    };
    const Case cases[] = {
        {"a truncated header", std::vector<uint8_t>(file.begin(), file.begin() + 30), -1, 0},
        {"a format chunk of 14 bytes", fmt14, -1, 0},
        {"a data chunk longer than the file", longData, 0, file.size() - 44},
        {"no format chunk", noFormat, -1, 0},
        {"no data chunk", noData, -1, 0},
        {"no audio stream", sxtest::readFile(video), -1, 0},
        {"an AVI cut before its audio", aviCut, -1, 0},
        {"garbage", std::vector<uint8_t>(3000, 0xA5), -1, 0},
        {"empty", {}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        const std::string in = work.file("in.wav");
        const std::string out = work.file("out.wav");
        sxtest::writeFile(in, c.bytes);
        sxtest::writeFile(out, std::string("previous output"));
        EXPECT_EQ(sxtest::convert(in, out, wavRequest(8000, 1, 16)), c.result);
        EXPECT_EQ(sxtest::listDir(work.path()), (std::vector<std::string>{"in.wav", "out.wav"}));
        if (c.result == 0) {
            EXPECT_EQ(sxtest::fileSize(out), 44 + c.outputData);
            expectHeader(out, 8000, 1, 16);
        } else {
            EXPECT_EQ(sxtest::readFile(out),
                      std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'o', 'u',
                                            't', 'p', 'u', 't'}));
        }
    }
}

}  // namespace
