// Conversions to and from Ogg Vorbis through SXConvertFile, checked with
// ogginfo, oggdec, vorbiscomment, sox and mpg123.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "channel_tones.h"
#include "conversion.h"
#include "media_probe.h"
#include "sxconvert.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::convert;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

// Ogg output at request quality 4; bits 0 stands for 16.
Request toOgg(uint16_t channels = 2, uint32_t rate = 44100) {
    Request request;
    request.outputType = SX_OUTPUT_OGG;
    request.channels = channels;
    request.rate = rate;
    request.avgBytesPerSec = 4;
    request.bits = 0;
    return request;
}

// 44.1 kHz WAV output; channels 0 stands for two, bits 0 for 16.
Request toWav() {
    Request request;
    request.channels = 0;
    request.bits = 0;
    return request;
}

// The flags of each page of an Ogg file and the packet count of its first.
struct PageSummary {
    std::vector<uint8_t> flags;
    size_t firstPagePackets = 0;
    size_t firstPageBytes = 0;
};

PageSummary pages(const std::string& path) {
    const std::vector<uint8_t> bytes = sxtest::readFile(path);
    PageSummary summary;
    size_t at = 0;
    while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
        const size_t segments = bytes[at + 26];
        size_t body = 0;
        size_t packets = 0;
        for (size_t s = 0; s < segments && at + 27 + s < bytes.size(); ++s) {
            body += bytes[at + 27 + s];
            packets += bytes[at + 27 + s] < 255 ? 1 : 0;
        }
        if (summary.flags.empty()) {
            summary.firstPagePackets = packets;
            summary.firstPageBytes = body;
        }
        summary.flags.push_back(bytes[at + 5]);
        at += 27 + segments + body;
    }
    return summary;
}

// Samples per channel of what oggdec decodes.
size_t oggdecFrames(const std::string& ogg, int channels, const TempDir& dir) {
    return sxtest::oggdecSamples16(ogg, dir.file("oggdec.raw")).size() / channels;
}

size_t soxFrames(const std::string& path) {
    return std::stoul(mustRun("soxi -s " + quote(path)));
}

void expectValidOgg(const std::string& ogg) {
    sxtest::expectOgginfoClean(ogg);
    const PageSummary summary = pages(ogg);
    ASSERT_GE(summary.flags.size(), 3u);
    EXPECT_EQ(summary.firstPagePackets, 1u);
    EXPECT_EQ(summary.firstPageBytes, 30u);
    EXPECT_EQ(summary.flags.back() & 0x04, 0x04);
    EXPECT_EQ(mustRun("vorbiscomment -l " + quote(ogg)), "");
}

// Only the given names are left in the folder: no temporary file.
void expectFolderHolds(const TempDir& dir, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    EXPECT_EQ(sxtest::listDir(dir.path()), names);
}

TEST(OggConversion, WavToOgg) {
    struct Case {
        int rate;
        int channels;
        Request request;
    };
    // As the input is, resampled, and mixed down to one channel.
    for (const Case& c : {Case{44100, 2, toOgg()}, Case{48000, 2, toOgg(2, 44100)},
                          Case{44100, 2, toOgg(1, 22050)}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz to " + std::to_string(c.request.rate) + " Hz, " +
                     std::to_string(c.request.channels) + " channels");
        TempDir dir;
        const std::string wav = dir.file("in.wav");
        const std::string ogg = dir.file("out.ogg");
        sxtest::makeTone(wav, c.rate, c.channels, 16, 3.0);
        ASSERT_EQ(convert(wav, ogg, c.request), 0);
        expectValidOgg(ogg);
        const std::string info = mustRun("ogginfo " + quote(ogg));
        EXPECT_NE(info.find("Channels: " + std::to_string(c.request.channels)), std::string::npos);
        EXPECT_NE(info.find("Rate: " + std::to_string(c.request.rate)), std::string::npos);
        // Within one Vorbis block of the input's length at the output rate.
        const double expected = 3.0 * c.request.rate;
        EXPECT_NEAR(static_cast<double>(oggdecFrames(ogg, c.request.channels, dir)), expected,
                    2048.0);
        expectFolderHolds(dir, {"in.wav", "oggdec.raw", "out.ogg"});
    }
}

TEST(OggConversion, BitRateAndQualityReachTheIdentificationHeader) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 2.0);
    const std::string managed = dir.file("managed.ogg");
    Request request = toOgg();
    request.bitrate = 128000;
    ASSERT_EQ(convert(wav, managed, request), 0);
    EXPECT_NE(mustRun("ogginfo " + quote(managed)).find("Nominal bitrate: 128.000000 kb/s"),
              std::string::npos);

    // Quality number 5 is Vorbis quality 0.6, oggenc's -q 6.
    const std::string quality = dir.file("quality.ogg");
    const std::string peer = dir.file("peer.ogg");
    request = toOgg();
    request.avgBytesPerSec = 5;
    ASSERT_EQ(convert(wav, quality, request), 0);
    mustRun("oggenc -Q -q 6 -o " + quote(peer) + " " + quote(wav));
    const auto nominal = [](const std::string& info) {
        const size_t at = info.find("Nominal bitrate: ");
        return at == std::string::npos ? -1.0 : std::stod(info.substr(at + 17));
    };
    const double ours = nominal(mustRun("ogginfo " + quote(quality)));
    EXPECT_NEAR(ours, nominal(mustRun("ogginfo " + quote(peer))), 2.0);
    EXPECT_GT(ours, 0);
}

TEST(OggConversion, Mp3ToOgg) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    const std::string mp3 = dir.file("in.mp3");
    const std::string ogg = dir.file("out.ogg");
    sxtest::makeTone(wav, 44100, 2, 16, 3.0);
    mustRun("lame --quiet -b 128 " + quote(wav) + " " + quote(mp3));
    ASSERT_EQ(convert(mp3, ogg, toOgg()), 0);
    expectValidOgg(ogg);
    // The MP3 decodes to the same length as mpg123 gives it.
    const std::string decoded = dir.file("mpg123.wav");
    mustRun("mpg123 -q -w " + quote(decoded) + " " + quote(mp3));
    EXPECT_NEAR(static_cast<double>(oggdecFrames(ogg, 2, dir)),
                static_cast<double>(soxFrames(decoded)), 2048.0);
}

// The data chunk of a WAVE file.
std::vector<uint8_t> waveData(const std::string& path) {
    return sxtest::readWave(path).data;
}

// Offsets of the pages of an Ogg file.
std::vector<size_t> pageOffsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 27 <= bytes.size();) {
        if (std::memcmp(&bytes[at], "OggS", 4) != 0) {
            break;
        }
        offsets.push_back(at);
        size_t body = 0;
        for (int i = 0; i < bytes[at + 26] && at + 27 + i < bytes.size(); ++i) {
            body += bytes[at + 27 + i];
        }
        at += 27 + bytes[at + 26] + body;
    }
    return offsets;
}

// A file cut before its first whole audio page has no audio: -1, as a
// stream that is not there. Cut later, what oggdec decodes of it.
TEST(OggConversion, CutFilesGiveWhatDecodesOrFail) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    const std::string ogg = dir.file("in.ogg");
    sxtest::makeTone(wav, 44100, 2, 16, 6.0);
    mustRun("oggenc -Q -q 4 -o " + quote(ogg) + " " + quote(wav));
    const std::vector<uint8_t> bytes = sxtest::readFile(ogg);
    const std::vector<size_t> offsets = pageOffsets(bytes);
    ASSERT_GT(offsets.size(), 6u);
    const struct {
        const char* name;
        size_t size;
        bool audio;
    } cases[] = {
        {"after the headers", offsets[2], false},
        {"inside the first audio page", offsets[2] + 300, false},
        {"inside a later page", offsets[5] + 300, true},
        {"half", bytes.size() / 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = dir.file("cut.ogg");
        sxtest::writeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.size));
        const std::string out = dir.file("out.wav");
        sxtest::run("rm -f " + quote(out));
        const std::string peer = dir.file("peer.wav");
        mustRun("oggdec -Q -o " + quote(peer) + " " + quote(cut) + " 2>&1");
        if (!c.audio) {
            EXPECT_TRUE(waveData(peer).empty());
            EXPECT_EQ(convert(cut, out, toWav()), -1);
            EXPECT_FALSE(sxtest::exists(out));
            continue;
        }
        ASSERT_EQ(convert(cut, out, toWav()), 0);
        EXPECT_FALSE(waveData(peer).empty());
        EXPECT_EQ(waveData(out), waveData(peer));
    }
}

// A video file with a Vorbis stream after its Theora stream: the first
// Vorbis stream converts, as oggdec decodes it, and the probe describes it.
TEST(OggConversion, FirstVorbisStreamOfAVideoFile) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 32000, 1, 16, 1.5);
    const std::string video = dir.file("clip.ogg");
    mustRun("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -i " + quote(wav) +
            " -shortest -map 0:v -map 1:a -c:v libtheora -c:a libvorbis -q:a 3 -f ogg " +
            quote(video) + " 2>&1");
    ASSERT_NE(mustRun("ogginfo " + quote(video) + " 2>&1").find("type theora"), std::string::npos);
    const std::string out = dir.file("out.wav");
    Request request = toWav();
    request.rate = 32000;
    request.channels = 1;
    ASSERT_EQ(convert(video, out, request), 0);
    const std::string peer = dir.file("peer.wav");
    mustRun("oggdec -Q -o " + quote(peer) + " " + quote(video));
    EXPECT_EQ(waveData(out), waveData(peer));
    SXInputInfo info{};
    info.structSize = sizeof info;
    ASSERT_EQ(SXGetInputInfo(sxtest::u16(video).c_str(), &info), 0);
    EXPECT_EQ(info.sampleRate, 32000u);
    EXPECT_EQ(info.channels, 1);
    EXPECT_NEAR(static_cast<double>(info.durationMs), 1500, 120);
}

TEST(OggConversion, UnreadableOggFailsAndLeavesTheOldOutput) {
    TempDir dir;
    sxtest::writeFile(dir.file("text.ogg"), std::string("not an Ogg Vorbis file\n"));
    const std::string out = dir.file("out.wav");
    for (const char* name : {"text.ogg", "missing.ogg"}) {
        SCOPED_TRACE(name);
        sxtest::writeFile(out, std::string("old output"));
        EXPECT_EQ(convert(dir.file(name), out, toWav()), -1);
        EXPECT_EQ(convert(dir.file(name), dir.file("out.ogg"), toOgg()), -1);
        std::vector<uint8_t> kept = sxtest::readFile(out);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old output");
        expectFolderHolds(dir, {"out.wav", "text.ogg"});
    }
}

TEST(OggConversion, SurroundKeepsItsChannelsInOrder) {
    // One frequency per WAVE channel: FL FR FC LFE BL BR.
    const std::vector<double> frequencies = {200, 300, 400, 60, 600, 700};
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeChannelTones(wav, 6, frequencies);
    const auto expectFrequencies = [&](const std::vector<uint8_t>& pcm) {
        sxtest::expectChannelFrequencies(sxtest::samples16(pcm), 6, frequencies);
    };

    // Passed through when the request names the input's own count.
    const std::string ogg = dir.file("six.ogg");
    ASSERT_EQ(convert(wav, ogg, toOgg(6)), 0);
    expectValidOgg(ogg);
    EXPECT_NE(mustRun("ogginfo " + quote(ogg)).find("Channels: 6"), std::string::npos);
    const std::string raw = dir.file("ffmpeg.raw");
    mustRun("ffmpeg -v error -y -i " + quote(ogg) + " -f s16le " + quote(raw));
    expectFrequencies(sxtest::readFile(raw));

    Request sixOut = toWav();
    sixOut.channels = 6;
    const std::string back = dir.file("back.wav");
    ASSERT_EQ(convert(ogg, back, sixOut), 0);
    expectFrequencies(waveData(back));

    // Mixed down when the request asks for two.
    const std::string stereo = dir.file("stereo.ogg");
    ASSERT_EQ(convert(wav, stereo, toOgg(2)), 0);
    EXPECT_NE(mustRun("ogginfo " + quote(stereo)).find("Channels: 2"), std::string::npos);
}

// Converts in a thread of its own and cancels once the conversion has read
// some of its input; returns SXConvertFile's result.
int32_t convertAndCancel(const std::string& in, const std::string& out, const Request& request) {
    std::atomic<bool> done{false};
    int32_t result = -2;
    std::thread worker([&] {
        result = convert(in, out, request);
        done = true;
    });
    while (!done && GetFileStatus() < 500) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Cancel(1);
    worker.join();
    return result;
}

TEST(OggConversion, CancelledConversionsLeaveCompleteFiles) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    const std::string ogg = dir.file("in.ogg");
    sxtest::makeTone(wav, 44100, 2, 16, 20.0);
    mustRun("oggenc -Q -q 0 -o " + quote(ogg) + " " + quote(wav));

    // A cancelled Ogg output still ends with its end-of-stream page.
    const std::string partialOgg = dir.file("partial.ogg");
    ASSERT_EQ(convertAndCancel(wav, partialOgg, toOgg()), 1);
    expectValidOgg(partialOgg);
    EXPECT_LT(oggdecFrames(partialOgg, 2, dir), 20u * 44100u);

    // A cancelled Ogg input leaves a valid, shorter WAV.
    const std::string partialWav = dir.file("partial.wav");
    ASSERT_EQ(convertAndCancel(ogg, partialWav, toWav()), 1);
    const size_t frames = soxFrames(partialWav);
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 20u * 44100u);
    EXPECT_EQ(waveData(partialWav).size(), frames * 4);
}

}  // namespace
