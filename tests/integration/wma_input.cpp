// Windows Media input through SXConvertFile: files encoded by ffmpeg
// converted to WAV (sample-aligned with the source and with ffmpeg's own
// decoding), Ogg, MP3, APE and WMA (decoded by ffmpeg), and files it cannot
// read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "conversion.h"
#include "media_probe.h"
#include "sxconvert.h"
#include "test_support.h"
#include "wave_file.h"
#include "wma_fixture.h"

namespace {

using sxtest::convert;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::samples16;
using sxtest::TempDir;

// The shift of `ours` against `source` (first channel of each) that lines up
// a stretch from the middle of the source best, within +-range frames.
int lag(const std::vector<int16_t>& source, const std::vector<int16_t>& ours, int channels,
        int from, int length, int range) {
    // Slides `ours` over the stretch and keeps the shift with the highest normalised correlation.
    // The score lies between -1 and 1, so -2 lets the first shift win at once, and a tie keeps the
    // lower shift because a later one must be strictly better.
    int best = 0;
    double bestScore = -2;
    for (int shift = -range; shift <= range; ++shift) {
        double dot = 0;
        double a2 = 0;
        double b2 = 0;
        for (int i = from; i < from + length; ++i) {
            // A positive shift means `ours` is late: at shift 2048, frame i of the source is
            // compared with frame i + 2048 of `ours`.
            const long j = static_cast<long>(i) + shift;
            // Pairs that fall outside `ours` are skipped. The source has no such check, so the
            // caller must keep from + length within it.
            if (j < 0 || static_cast<size_t>(j) * channels >= ours.size()) {
                continue;
            }
            const double a = source[static_cast<size_t>(i) * channels];
            const double b = ours[static_cast<size_t>(j) * channels];
            dot += a * b;
            a2 += a * a;
            b2 += b * b;
        }
        // Both energies cover just the compared pairs, so neither a shorter overlap nor a
        // different level changes the scale of the score. A silent stretch would divide by zero
        // and gets -1 instead.
        const double score = a2 > 0 && b2 > 0 ? dot / std::sqrt(a2 * b2) : -1;
        if (score > bestScore) {
            bestScore = score;
            best = shift;
        }
    }
    return best;
}

// A sweep, which lines up at one shift only.
std::string makeSweep(const TempDir& dir, int rate, int channels) {
    // The name is fixed because the tests list the folder and expect sweep.wav in it. A folder
    // therefore holds one sweep, 1.5 seconds long: 66150 frames at 44.1 kHz.
    const std::string wav = dir.file("sweep.wav");
    mustRun("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " +
            quote(wav) + " synth 1.5 sine 300-3000 gain -3 2>&1");
    return wav;
}

// Sets just the rate and channel count and leaves the rest of the request at its defaults. The
// tests pass the source's own values, so that frame counts can be compared directly.
Request wavRequest(int rate, int channels) {
    Request r;
    r.rate = static_cast<uint32_t>(rate);
    r.channels = static_cast<uint16_t>(channels);
    return r;
}

// Each case encodes a sweep with ffmpeg, converts it with the library and compares the result
// twice: sample by sample with ffmpeg's decoding, then by position and length with the source.
TEST(WmaInput, WavOutputIsAlignedWithTheSourceAndFfmpeg) {
    struct Case {
        const char* codec;
        int channels;
        int rate;
        int kbps;
    };
    const Case cases[] = {
        {"wmav2", 2, 44100, 128}, {"wmav2", 1, 44100, 64},  {"wmav2", 2, 48000, 192},
        {"wmav2", 1, 48000, 32},  {"wmav2", 2, 32000, 96},  {"wmav2", 1, 22050, 32},
        {"wmav2", 2, 22050, 64},  {"wmav1", 2, 44100, 128}, {"wmav1", 1, 32000, 48},
        {"wmav1", 2, 22050, 64},  {"wmav1", 1, 48000, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.channels) + " ch " +
                     std::to_string(c.rate) + " Hz " + std::to_string(c.kbps) + " kbit/s");
        // A new folder for each case keeps the listing below exact, and ffmpeg, which is run
        // without -y, never meets an in.wma from the case before.
        TempDir dir;
        const std::string source = makeSweep(dir, c.rate, c.channels);
        const std::string wma = dir.file("in.wma");
        mustRun("ffmpeg -v error -i " + quote(source) + " -c:a " + c.codec + " -b:a " +
                std::to_string(c.kbps) + "k " + quote(wma));
        const std::string wav = dir.file("out.wav");
        ASSERT_EQ(convert(wma, wav, wavRequest(c.rate, c.channels)), 0);
        // The folder is listed before the ffmpeg.raw path is used further down; a listing taken
        // after that could hold one more name.
        EXPECT_EQ(sxtest::listDir(dir.path()),
                  (std::vector<std::string>{"in.wma", "out.wav", "sweep.wav"}));

        const sxtest::WaveFile out = sxtest::readWave(wav);
        EXPECT_EQ(out.format.nSamplesPerSec, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(out.format.nChannels, c.channels);
        const std::vector<int16_t> ours = samples16(out.data);
        const std::vector<int16_t> src = samples16(sxtest::readWave(source).data);
        const std::vector<int16_t> ffmpeg =
            sxtest::ffmpegSamples16(wma, dir.file("ffmpeg.raw"), "");
        const size_t frames = ours.size() / c.channels;
        const size_t sourceFrames = src.size() / c.channels;
        // ffmpeg drops one frame of the codec more at the start; the rest is
        // the same decoding.
        ASSERT_GT(ours.size(), ffmpeg.size());
        // The assertion above also protects this unsigned subtraction, which would wrap to a huge
        // number if ffmpeg gave more frames. The difference is the one codec frame that ffmpeg
        // leaves out: 67584 frames against 65536 would give 2048.
        const size_t frameLength = frames - ffmpeg.size() / c.channels;
        EXPECT_TRUE(frameLength == 512 || frameLength == 1024 || frameLength == 2048)
            << frameLength;
        sxtest::expectSamplesWithin(
            std::vector<int16_t>(ours.begin() + static_cast<long>(frameLength * c.channels),
                                 ours.end()),
            ffmpeg, 1);
        // No delay against the source, nothing of it lost, less than a frame more.
        EXPECT_EQ(lag(src, ours, c.channels, c.rate / 2, 2048, 2500), 0);
        // The lag search starts half a second in, clear of both ends, and its range of 2500 is
        // wider than the longest frame of 2048, so a whole frame too many or too few shows up as a
        // shift. For 66150 source frames and a frame length of 2048, the two limits here accept
        // 66150 to 68197 frames.
        EXPECT_GE(frames, sourceFrames);
        EXPECT_LT(frames, sourceFrames + frameLength);
    }
}

// An ffmpeg file given the traits of the Windows Media Format SDK's encoders
// by mutagen: WMFSDKVersion 12 and no "Lavf" encoding settings; then a play
// duration (preroll included) of `frames` samples, and the real file size,
// written into the File Properties object.
void giveSdkTraits(const std::string& wma, int64_t frames, int rate) {
    int status = -1;
    const std::string out = sxtest::runPython(
        "import struct, sys\n"
        "from mutagen.asf import ASF\n"
        "path = '" +
            wma +
            "'\n"
            "f = ASF(path)\n"
            "del f.tags['WM/EncodingSettings']\n"
            "f.tags['WMFSDKVersion'] = ['12.0.7601.17514']\n"
            "f.tags['WMFSDKNeeded'] = ['0.0.0.0000']\n"
            "f.save()\n"
            "data = bytearray(open(path, 'rb').read())\n"
            "at = data.index(bytes.fromhex('a1dcab8c47a9cf118ee400c00c205365')) + 24\n"
            "preroll = struct.unpack_from('<Q', data, at + 56)[0]\n"
            "struct.pack_into('<Q', data, at + 16, len(data))\n"
            "struct.pack_into('<Q', data, at + 40, preroll * 10000 + " +
            std::to_string(frames) + " * 10000000 // " + std::to_string(rate) +
            ")\n"
            "open(path, 'wb').write(data)\n",
        &status);
    ASSERT_EQ(status, 0) << out;
}

// Files of the SDK's encoders start two codec frames late: what is left
// after them is ffmpeg's default decoding, and the header's duration ends it
// where that is shorter. An ffmpeg file keeps its one frame more than ffmpeg
// gives (its encoder delays by one frame only), whatever its header says.
TEST(WmaInput, SdkFilesLoseTwoFramesAndEndAtTheirDuration) {
    const struct {
        const char* name;
        int rate;
        int channels;
        int kbps;
        bool sdk;
        int64_t durationOffset;  // against ffmpeg's decoding, in frames
        int64_t expectedOffset;  // ours against ffmpeg's decoding
    } cases[] = {
        {"SDK, duration 40 frames short", 44100, 2, 128, true, -40, -40},
        {"SDK, duration 40 frames long", 48000, 1, 64, true, 40, 0},
        {"SDK at 22050 Hz, duration 60 frames short", 22050, 2, 64, true, -60, -60},
        {"ffmpeg", 44100, 2, 128, false, 0, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = makeSweep(dir, c.rate, c.channels);
        const std::string wma = dir.file("in.wma");
        mustRun("ffmpeg -v error -i " + quote(source) + " -c:a wmav2 -b:a " +
                std::to_string(c.kbps) + "k " + quote(wma));
        std::vector<int16_t> ffmpeg = sxtest::ffmpegSamples16(wma, dir.file("ffmpeg.raw"));
        const auto ffmpegFrames = static_cast<int64_t>(ffmpeg.size() / c.channels);
        if (c.sdk) {
            giveSdkTraits(wma, ffmpegFrames + c.durationOffset, c.rate);
            ASSERT_EQ(sxtest::ffprobe(wma, "format_tags=WMFSDKVersion"), "12.0.7601.17514");
            // ffmpeg decodes the edited file as it did.
            ASSERT_TRUE(sxtest::ffmpegSamples16(wma, dir.file("ffmpeg.raw")) == ffmpeg);
        }
        const std::string wav = dir.file("out.wav");
        ASSERT_EQ(convert(wma, wav, wavRequest(c.rate, c.channels)), 0);
        std::vector<int16_t> ours = samples16(sxtest::readWave(wav).data);
        EXPECT_EQ(static_cast<int64_t>(ours.size() / c.channels), ffmpegFrames + c.expectedOffset);
        if (c.expectedOffset < 0) {
            ffmpeg.resize(ours.size());
        } else {
            ours.erase(ours.begin(),
                       ours.begin() + static_cast<long>(c.expectedOffset * c.channels));
        }
        sxtest::expectSamplesWithin(ours, ffmpeg, 1);
    }
}

TEST(WmaInput, ConvertsToOggMp3ApeAndWma) {
    TempDir dir;
    const std::string source = makeSweep(dir, 44100, 2);
    const std::string wma = dir.file("in.wma");
    mustRun("ffmpeg -v error -i " + quote(source) + " -c:a wmav2 -b:a 128k " + quote(wma));
    // Two channels of 16 bits make 4 bytes a frame.
    const size_t sourceFrames = sxtest::readWave(source).data.size() / 4;
    ASSERT_EQ(convert(wma, dir.file("out.wav"), wavRequest(44100, 2)), 0);
    // Kept as the reference for the APE case, which must decode to exactly these samples.
    const std::vector<uint8_t> wav = sxtest::readWave(dir.file("out.wav")).data;

    Request ogg;
    ogg.outputType = SX_OUTPUT_OGG;
    // What avgBytesPerSec holds depends on the output type: for WMA it is the bit rate in kbit/s,
    // while the MP3 request gives its rate in bitrate.
    ogg.avgBytesPerSec = 4;
    Request mp3;
    mp3.outputType = SX_OUTPUT_MP3;
    mp3.bitrate = 128;
    Request ape;
    ape.outputType = SX_OUTPUT_APE;
    ape.avgBytesPerSec = 2000;
    Request wma2;
    wma2.outputType = SX_OUTPUT_WMA;
    wma2.avgBytesPerSec = 128;
    struct Case {
        const char* name;
        Request request;
        // Frames the encoder may add or take at either end (ffmpeg's decoding
        // of a WMA file drops one frame too many).
        size_t slack;
    };
    for (const Case& c : {Case{"out.ogg", ogg, 0}, Case{"out.mp3", mp3, 2304},
                          Case{"out.ape", ape, 0}, Case{"out.wma", wma2, 2048}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(c.name);
        ASSERT_EQ(convert(wma, out, c.request), 0);
        // ffmpeg can report a decoding error and still exit with 0, so the exit status and the
        // captured messages are both checked. The start value of -1 cannot pass for success if no
        // status is stored.
        int status = -1;
        const std::string errors =
            sxtest::run("ffmpeg -v error -i " + quote(out) + " -f null - 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors, "");
        const std::vector<int16_t> decoded =
            sxtest::ffmpegSamples16(out, dir.file("decoded.raw"), "");
        const size_t frames = decoded.size() / 2;
        // Within one frame of the WMA codec (2048 at 44.1 kHz) of the source.
        EXPECT_GE(frames + c.slack, sourceFrames);
        // The slack widens both limits. It is added to the left side of the lower one because
        // subtracting it from an unsigned count could wrap. For the MP3 case with 66150 source
        // frames, 63846 to 70501 frames pass.
        EXPECT_LT(frames, sourceFrames + 2048 + c.slack);
        if (std::string(c.name) == "out.ape") {
            // Lossless: the same samples as the WAV output.
            EXPECT_TRUE(decoded == samples16(wav));
        }
    }
    // Every case decodes into the same decoded.raw, so the name appears once however many outputs
    // there are.
    EXPECT_EQ(sxtest::listDir(dir.path()),
              (std::vector<std::string>{"decoded.raw", "in.wma", "out.ape", "out.mp3", "out.ogg",
                                        "out.wav", "out.wma", "sweep.wav"}));
}

TEST(WmaInput, FilesItCannotConvertFailAndLeaveNothing) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 1.0);
    const std::vector<uint8_t> bytes = sxtest::readFile(wma);
    TempDir inputs;
    sxtest::makeVideoFirstAsf(inputs.file("video.wma"));
    sxtest::makeAacInAsf(inputs.file("aac.wma"));
    sxtest::writeFile(inputs.file("garbage.wma"), std::string(5000, 'x'));
    sxtest::writeFile(inputs.file("empty.wma"), std::string());
    sxtest::writeFile(inputs.file("head.wma"),
                      std::vector<uint8_t>(bytes.begin(), bytes.begin() + 400));
    for (const char* name : {"video.wma", "aac.wma", "garbage.wma", "empty.wma", "head.wma"}) {
        SCOPED_TRACE(name);
        TempDir out;
        EXPECT_EQ(convert(inputs.file(name), out.file("out.wav"), wavRequest(44100, 2)), -1);
        EXPECT_EQ(convert(inputs.file(name), out.file("out.ogg"), Request{SX_OUTPUT_OGG}), -1);
        EXPECT_TRUE(sxtest::listDir(out.path()).empty());
    }
}

// MPEG Layer III audio in ASF (wave format 0x55), named .wma or .asf: what
// ffmpeg's MP3 decoder makes of it, sample for sample.
TEST(WmaInput, Mp3AudioInAsfDecodesLikeFfmpeg) {
    TempDir dir;
    const std::string source = makeSweep(dir, 44100, 2);
    for (const char* name : {"mp3.wma", "mp3.asf"}) {
        SCOPED_TRACE(name);
        const std::string asf = dir.file(name);
        mustRun("ffmpeg -v error -i " + quote(source) + " -c:a libmp3lame -b:a 128k -f asf " +
                quote(asf));
        ASSERT_EQ(sxtest::ffprobe(asf, "stream=codec_tag"), "0x0055");
        const std::string wav = dir.file("out.wav");
        ASSERT_EQ(convert(asf, wav, wavRequest(44100, 2)), 0);
        const std::vector<int16_t> ours = samples16(sxtest::readWave(wav).data);
        const std::vector<int16_t> ffmpeg = sxtest::ffmpegSamples16(asf, dir.file("ffmpeg.raw"));
        EXPECT_GT(ours.size(), 2u * 44100);
        EXPECT_TRUE(ours == ffmpeg);
        sxtest::run("rm -f " + quote(wav));
    }
}

// A Windows Media Audio 9 Professional file made by hand, as no encoder here
// writes one: an ffmpeg wmav2 file (mono, 44.1 kHz, 32 kbit/s: 185-byte
// packets) whose stream is retagged 0x162 with the 18 bytes of extradata that
// format needs (16 bits, front centre, decode flags 0x40: frames prefixed
// with their length, one subframe of 2048 samples), and whose packets are
// rewritten in place: each holds a header (sequence number, 2 bits, no bits
// of an earlier frame) and four frames (their length in bits, no skip
// information, no extended header, the reserved bit, no coefficients, a bit
// of fill, whether another frame follows). Every frame is silence.
const char* const kMakeWmaPro =
    "import struct, subprocess, sys\n"
    "src, dst = sys.argv[1], sys.argv[2]\n"
    "raw = "
    "subprocess.run(['ffmpeg','-v','error','-i',src,'-map','0:a','-c','copy','-f','data','-'],"
    "capture_output=True,check=True).stdout\n"
    "d = bytearray(open(src,'rb').read())\n"
    "SP = bytes.fromhex('9107dcb7b7a9cf118ee600c00c205365')\n"
    "sp = d.index(SP)\n"
    "body = sp + 24\n"
    "tsl = struct.unpack_from('<I', d, body + 40)[0]\n"
    "ts = body + 54\n"
    "align = struct.unpack_from('<H', d, ts + 12)[0]\n"
    "# Payloads: each is one wmapro packet of `align` bytes.\n"
    "lbits = align.bit_length() - 1 + 4\n"
    "frames = 4\n"
    "def packet(seq):\n"
    "    bits = []\n"
    "    def put(v, n): bits.extend((v >> i) & 1 for i in range(n - 1, -1, -1))\n"
    "    put(seq & 15, 4); put(0, 2); put(0, lbits)\n"
    "    for f in range(frames):\n"
    "        put(lbits + 6, lbits); put(0, 5); put(1 if f + 1 < frames else 0, 1)\n"
    "    bits.extend([0] * (align * 8 - len(bits)))\n"
    "    return bytes(int(''.join(map(str, bits[i:i+8])), 2) for i in range(0, len(bits), 8))\n"
    "count = len(raw) // align\n"
    "at = sp + 1\n"
    "for k in range(count):\n"
    "    chunk = raw[k*align:(k+1)*align]\n"
    "    i = d.index(chunk, at)\n"
    "    d[i:i+align] = packet(k)\n"
    "    at = i + align\n"
    "# Stream properties: tag 0x162, 18 bytes of extradata (16 bits, front centre, flags 0x40).\n"
    "extra = bytes([16, 0, 4, 0, 0, 0] + [0] * 8 + [0x40, 0, 0, 0])\n"
    "old = d[ts:ts+tsl]\n"
    "new = bytearray(old[:16]) + struct.pack('<H', len(extra)) + extra\n"
    "struct.pack_into('<H', new, 0, 0x162)\n"
    "grow = len(new) - tsl\n"
    "d[ts:ts+tsl] = new\n"
    "struct.pack_into('<I', d, body + 40, len(new))\n"
    "struct.pack_into('<Q', d, sp + 16, struct.unpack_from('<Q', d, sp + 16)[0] + grow)\n"
    "struct.pack_into('<Q', d, 16, struct.unpack_from('<Q', d, 16)[0] + grow)\n"
    "FP = bytes.fromhex('a1dcab8c47a9cf118ee400c00c205365')\n"
    "struct.pack_into('<Q', d, d.index(FP) + 40, len(d))\n"
    "open(dst, 'wb').write(d)\n";

// The reader's path for wmapro gives what ffmpeg's decoder gives of the file
// above: as many frames (its decoder holds back the first), as silent.
TEST(WmaInput, HandMadeWmaProDecodesLikeFfmpeg) {
    TempDir dir;
    const std::string tone = dir.file("mono.wav");
    mustRun("sox -D -n -r 44100 -c 1 -b 16 " + quote(tone) + " synth 2 sine 440");
    const std::string base = dir.file("base.wma");
    mustRun("ffmpeg -v error -i " + quote(tone) + " -c:a wmav2 -b:a 32k " + quote(base));
    const std::string pro = dir.file("pro.wma");
    int status = -1;
    const std::string made = sxtest::runPython(
        std::string("import sys\nsys.argv = ['', '") + base + "', '" + pro + "']\n" + kMakeWmaPro,
        &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_EQ(sxtest::ffprobe(pro, "stream=codec_name"), "wmapro");
    const size_t packets = sxtest::packetCount(base);
    const std::vector<int16_t> ffmpeg = sxtest::ffmpegSamples16(pro, dir.file("ffmpeg.raw"));
    ASSERT_EQ(ffmpeg.size(), (packets * 4 - 1) * 2048);
    const std::string wav = dir.file("out.wav");
    ASSERT_EQ(convert(pro, wav, wavRequest(44100, 1)), 0);
    EXPECT_TRUE(samples16(sxtest::readWave(wav).data) == ffmpeg);
}

TEST(WmaInput, TruncatedAndDamagedFilesGiveWhatDecodes) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 2.0);
    const std::vector<uint8_t> bytes = sxtest::readFile(wma);
    const sxtest::AsfLayout layout = sxtest::asfLayout(wma);
    ASSERT_TRUE(layout.valid);
    std::vector<uint8_t> noisy = bytes;
    for (size_t i = layout.headerSize + 50 + 5 * 3200; i < noisy.size(); i += 97) {
        noisy[i] ^= 0x5A;
    }
    TempDir inputs;
    sxtest::writeFile(inputs.file("cut.wma"),
                      std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    sxtest::writeFile(inputs.file("noisy.wma"), noisy);
    for (const char* name : {"cut.wma", "noisy.wma"}) {
        SCOPED_TRACE(name);
        TempDir out;
        ASSERT_EQ(convert(inputs.file(name), out.file("out.wav"), wavRequest(44100, 2)), 0);
        EXPECT_EQ(sxtest::listDir(out.path()), std::vector<std::string>{"out.wav"});
        const size_t frames = sxtest::readWave(out.file("out.wav")).data.size() / 4;
        EXPECT_GT(frames, 0u);
        EXPECT_LT(frames, 2u * 44100 + 2048);
    }
    // Copies cut anywhere give what ffmpeg decodes of them, with the one
    // frame more at the start that ffmpeg drops.
    for (const int percent : {10, 50, 95}) {
        SCOPED_TRACE(std::to_string(percent) + " %");
        const std::string cut = inputs.file("part.wma");
        sxtest::writeFile(
            cut,
            std::vector<uint8_t>(bytes.begin(),
                                 bytes.begin() + static_cast<long>(bytes.size() * percent / 100)));
        TempDir out;
        ASSERT_EQ(convert(cut, out.file("out.wav"), wavRequest(44100, 2)), 0);
        std::vector<int16_t> ours = samples16(sxtest::readWave(out.file("out.wav")).data);
        const std::vector<int16_t> ffmpeg = sxtest::ffmpegSamples16(cut, out.file("ffmpeg.raw"));
        ASSERT_GT(ffmpeg.size(), 0u);
        ASSERT_EQ(ours.size(), ffmpeg.size() + 2 * 2048);
        ours.erase(ours.begin(), ours.begin() + 2 * 2048);
        sxtest::expectSamplesWithin(ours, ffmpeg, 1);
    }
}

// The reader opens the file through the library's own file layer.
TEST(WmaInput, NamesInAnyScript) {
    // Input and output names mix Cyrillic, Japanese and an accented Latin letter, so no single
    // legacy code page would do for them. The listing then shows that the output got exactly the
    // name asked for.
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("песня 歌 é.wma"), 0.5);
    ASSERT_EQ(convert(wma, dir.file("出力.wav"), wavRequest(44100, 2)), 0);
    EXPECT_EQ(sxtest::listDir(dir.path()),
              (std::vector<std::string>{"песня 歌 é.wma", "出力.wav"}));
    // Half a second at 44.1 kHz is 22050 frames, or 88200 bytes of 16-bit stereo.
    EXPECT_GE(sxtest::readWave(dir.file("出力.wav")).data.size(), 22050u * 4);
}

}  // namespace
