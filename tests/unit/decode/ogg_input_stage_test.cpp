/*
 * Compares the Ogg input stage with oggdec, sample for sample where both can decode the same
 * stream, and checks its behaviour on cancelled, damaged and unusable input. Test files are made
 * on the spot by oggenc or sox in a temporary directory, so these tools must be installed. The
 * decode helper wires a source to a collecting sink and runs the whole conversion inside the
 * single open call. Its results are therefore final once open returns, and the tests read the PCM,
 * declared format, position and block counts from the returned copy.
 */
#include "decode/ogg_input_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "collect_stage.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::CollectStage;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::TempDir;

// Snapshot taken after open has returned. It has to hold everything a test looks at, because the
// stage and sink are locals of the helper that fills it.
struct Decoded {
    HRESULT status;
    std::vector<uint8_t> pcm;
    WAVEFORMATEX format;
    uint32_t position;
    uint32_t transforms;
    uint32_t largestChunk;
};

// Runs an OggInputStage on `path` into a CollectStage, the way the
// pipelines open a source; the sink cancels the source after cancelAfter
// transforms (0: never).
Decoded decode(const std::string& path, const WAVEFORMATEX* request = nullptr,
               uint32_t cancelAfter = 0) {
    OggInputStage stage;
    CollectStage sink;
    // The hook must be in place before open, since the blocks flow during that call. It holds the
    // stage by reference, which works because both objects live until the helper returns.
    sink.afterTransform = [&stage, cancelAfter](int transforms) {
        if (cancelAfter != 0 && static_cast<uint32_t>(transforms) == cancelAfter) {
            stage.cancel();
        }
    };
    const HRESULT status = stage.open(nullptr, request, kDefaultBufferSize,
                                      DualString(path.c_str()), DualString(), 0, &sink, 0);
    return {status,
            sink.bytes,
            stage.outputFormat(),
            stage.currentPosition(),
            static_cast<uint32_t>(sink.transforms),
            sink.largestChunk};
}

// Raw output carries no WAVE header, so the bytes can be compared directly with what the sink
// collected.
std::vector<uint8_t> oggdecRaw(const std::string& ogg, const std::string& raw) {
    mustRun("oggdec -Q -R -o " + quote(raw) + " " + quote(ogg));
    return sxtest::readFile(raw);
}

// Each file gets a serial number of its own, so that the links of a chained
// file made from them are told apart.
std::string encodeTone(const TempDir& dir, const std::string& name, int rate, int channels,
                       double seconds) {
    // Static, so the number keeps rising across calls and tests in one process; the first file
    // gets 101.
    static int serial = 100;
    const std::string wav = dir.file(name + ".wav");
    const std::string ogg = dir.file(name + ".ogg");
    sxtest::makeTone(wav, rate, channels, 16, seconds);
    mustRun("oggenc -Q -q 3 -s " + std::to_string(++serial) + " -o " + quote(ogg) + " " +
            quote(wav));
    return ogg;
}

TEST(OggInputStage, DecodesTheSamePcmAsOggdec) {
    struct Case {
        int rate;
        int channels;
    };
    for (const Case c : {Case{44100, 2}, Case{22050, 1}, Case{48000, 2}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        TempDir dir;
        const std::string ogg = encodeTone(dir, "tone", c.rate, c.channels, 3.0);
        const Decoded got = decode(ogg);
        ASSERT_EQ(got.status, S_OK);
        EXPECT_EQ(got.format.wFormatTag, 1);
        EXPECT_EQ(got.format.nChannels, c.channels);
        EXPECT_EQ(got.format.nSamplesPerSec, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(got.format.wBitsPerSample, 16);
        EXPECT_EQ(got.format.nBlockAlign, 2 * c.channels);
        EXPECT_EQ(got.pcm, oggdecRaw(ogg, dir.file("ref.raw")));
        // Encoding must not change the length: 3 s at 44100 Hz in stereo is 3 * 44100 * 2 * 2 =
        // 529200 bytes.
        EXPECT_EQ(got.pcm.size(), static_cast<size_t>(3 * c.rate * 2 * c.channels));
        // The position counts milliseconds of audio, so it is the same for every rate and channel
        // count here.
        EXPECT_EQ(got.position, 3000u);
        EXPECT_LE(got.largestChunk, kDefaultBufferSize);
        EXPECT_GT(got.transforms, 1u);
    }
}

TEST(OggInputStage, ReadsEveryLinkOfAChainedFile) {
    TempDir dir;
    const std::string first = encodeTone(dir, "first", 44100, 2, 1.0);
    const std::string second = encodeTone(dir, "second", 44100, 2, 1.5);
    const std::string mono = encodeTone(dir, "mono", 44100, 1, 0.5);
    const std::string chained = dir.file("chained.ogg");
    mustRun("cat " + quote(first) + " " + quote(second) + " " + quote(mono) + " > " +
            quote(chained));

    // No format is requested, so the first link, which is stereo, decides the declared channel
    // count for the whole chain.
    const Decoded got = decode(chained);
    ASSERT_EQ(got.status, S_OK);
    ASSERT_EQ(got.format.nChannels, 2);
    std::vector<uint8_t> expected = oggdecRaw(first, dir.file("1.raw"));
    const std::vector<uint8_t> two = oggdecRaw(second, dir.file("2.raw"));
    expected.insert(expected.end(), two.begin(), two.end());
    // The mono link keeps the declared two channels: each sample on both.
    for (const int16_t s : sxtest::samples16(oggdecRaw(mono, dir.file("3.raw")))) {
        for (int c = 0; c < 2; ++c) {
            // Low byte first, as in 16-bit WAVE data: a sample of -2 adds FE FF for the left
            // channel and FE FF again for the right.
            expected.push_back(static_cast<uint8_t>(s));
            expected.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
    ASSERT_EQ(got.pcm.size(), expected.size());
    // Finding the first differing offset makes a failure name one position instead of printing two
    // large vectors. The size assertion above keeps the indexing in range.
    size_t firstDiff = 0;
    while (firstDiff < expected.size() && got.pcm[firstDiff] == expected[firstDiff]) {
        ++firstDiff;
    }
    EXPECT_EQ(firstDiff, expected.size());
    // The position runs on across links: 1.0 + 1.5 + 0.5 s.
    EXPECT_EQ(got.position, 3000u);
}

TEST(OggInputStage, DeliversTheRequestedChannelCount) {
    TempDir dir;
    const std::string ogg = encodeTone(dir, "tone", 44100, 2, 1.0);
    const std::vector<int16_t> stereo = sxtest::samples16(oggdecRaw(ogg, dir.file("ref.raw")));
    WAVEFORMATEX request{};
    request.nChannels = 1;
    request.nSamplesPerSec = 48000;
    const Decoded got = decode(ogg, &request);
    ASSERT_EQ(got.status, S_OK);
    // The rate is declared as asked; the samples keep the stream's own rate.
    EXPECT_EQ(got.format.nSamplesPerSec, 48000u);
    EXPECT_EQ(got.format.nChannels, 1);
    const std::vector<int16_t> mono = sxtest::samples16(got.pcm);
    // Exactly half as many samples shows that channels were merged but nothing was resampled to
    // 48000 Hz.
    ASSERT_EQ(mono.size() * 2, stereo.size());
    for (size_t i = 0; i < mono.size(); i += 997) {
        // The sum is formed in int, so two samples of 32767 do not overflow, and the division
        // truncates toward zero: 5 and -8 give -1, not -2.
        EXPECT_EQ(mono[i], (stereo[2 * i] + stereo[2 * i + 1]) / 2) << "frame " << i;
    }
}

TEST(OggInputStage, PutsSurroundChannelsInWaveOrder) {
    // One frequency per WAVE channel: FL FR FC LFE BL BR.
    const std::vector<double> frequencies = {200, 300, 400, 60, 600, 700};
    TempDir dir;
    const std::string wav = dir.file("six.wav");
    sxtest::makeChannelTones(wav, 6, frequencies);
    const std::string ogg = dir.file("six.ogg");
    mustRun("oggenc -Q -q 5 -o " + quote(ogg) + " " + quote(wav));

    const Decoded got = decode(ogg);
    ASSERT_EQ(got.status, S_OK);
    ASSERT_EQ(got.format.nChannels, 6);
    const std::vector<int16_t> pcm = sxtest::samples16(got.pcm);
    // Checks the order against the source tones, independently of the mapping table used below.
    sxtest::expectChannelFrequencies(pcm, 6, frequencies);
    // The same samples as oggdec's raw output, which keeps the stream's order
    // (FL C FR RL RR LFE).
    const std::vector<int16_t> vorbisOrder = sxtest::samples16(oggdecRaw(ogg, dir.file("ref.raw")));
    ASSERT_EQ(vorbisOrder.size(), pcm.size());
    // Indexed by the stream's channel, giving the WAVE position: stream channel 1 (C) goes to 2,
    // and channel 5 (LFE) to 3.
    const int waveOf[6] = {0, 2, 1, 4, 5, 3};
    bool same = true;
    for (size_t f = 0; f < pcm.size() / 6 && same; ++f) {
        for (int v = 0; v < 6; ++v) {
            same = same && pcm[f * 6 + waveOf[v]] == vorbisOrder[f * 6 + v];
        }
    }
    EXPECT_TRUE(same);
}

TEST(OggInputStage, CancelStopsWithinOneRead) {
    TempDir dir;
    const std::string ogg = encodeTone(dir, "tone", 44100, 2, 3.0);
    const Decoded got = decode(ogg, nullptr, 1);
    EXPECT_EQ(got.status, S_OK);
    EXPECT_EQ(got.transforms, 1u);
    EXPECT_GT(got.pcm.size(), 0u);
    // One transform hands over at most one buffer, so a single block bounds the output after the
    // cancel.
    EXPECT_LE(got.pcm.size(), kDefaultBufferSize);
    EXPECT_LT(got.position, 500u);
}

TEST(OggInputStage, UnreadableInputFailsTheOpenAndProducesNothing) {
    TempDir dir;
    const std::string good = encodeTone(dir, "good", 44100, 2, 1.0);
    std::vector<uint8_t> bytes = sxtest::readFile(good);
    sxtest::writeFile(dir.file("text.ogg"), std::string("this is not an Ogg Vorbis file\n"));
    sxtest::writeFile(dir.file("empty.ogg"), std::string());
    // The first page takes 58 bytes: a 27-byte page header, one segment length and the 30-byte
    // identification packet. Sixty bytes thus keep that header whole but lose the comment and
    // setup headers needed for decoding.
    sxtest::writeFile(dir.file("head.ogg"),
                      std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60));
    std::vector<uint8_t> flac = bytes;
    std::memcpy(flac.data() + 29, "XXXXXX", 6);  // the "vorbis" of the first packet
    sxtest::writeFile(dir.file("notvorbis.ogg"), flac);
    struct Case {
        const char* name;
        bool probeReadsIt;  // the identification header alone satisfies the probe
    };
    for (const Case c :
         {Case{"text.ogg", false}, Case{"empty.ogg", false}, Case{"head.ogg", true},
          Case{"notvorbis.ogg", false}, Case{"missing.ogg", false}, Case{"", false}}) {
        SCOPED_TRACE(c.name);
        // An empty name selects the temporary directory itself, a path that exists but is not a
        // file.
        const std::string path = *c.name == 0 ? dir.path() : dir.file(c.name);
        const Decoded got = decode(path);
        // Failure codes are negative HRESULT values; which one is returned is left open.
        EXPECT_LT(got.status, 0);
        EXPECT_TRUE(got.pcm.empty());
        EXPECT_EQ(got.transforms, 0u);
        EXPECT_EQ(kOggInputEntry.probe(DualString(path.c_str())).has_value(), c.probeReadsIt);
    }
}

TEST(OggInputStage, StreamWithoutAudioGivesNoSamples) {
    TempDir dir;
    const std::string wav = dir.file("empty.wav");
    // Trimming to zero length leaves a valid WAVE header with no samples behind it.
    mustRun("sox -n -r 44100 -c 2 -b 16 " + quote(wav) + " trim 0 0 2>&1");
    const std::string ogg = dir.file("empty.ogg");
    mustRun("oggenc -Q -o " + quote(ogg) + " " + quote(wav));
    const Decoded got = decode(ogg);
    EXPECT_EQ(got.status, S_OK);
    EXPECT_TRUE(got.pcm.empty());
    EXPECT_EQ(got.format.nChannels, 2);
    EXPECT_EQ(got.position, 0u);
}

TEST(OggInputStage, DamageInsideTheStreamIsSkipped) {
    TempDir dir;
    const std::string ogg = encodeTone(dir, "tone", 44100, 2, 8.0);
    std::vector<uint8_t> bytes = sxtest::readFile(ogg);
    // Overwrite a stretch in the middle of the audio pages.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    sxtest::writeFile(dir.file("damaged.ogg"), bytes);
    // Cut the last pages off as well.
    bytes.resize(bytes.size() * 9 / 10);
    // These bytes still contain the overwritten stretch, so this file is both damaged and cut
    // short.
    sxtest::writeFile(dir.file("truncated.ogg"), bytes);
    for (const std::string name : {"damaged.ogg", "truncated.ogg"}) {
        SCOPED_TRACE(name);
        const Decoded got = decode(dir.file(name));
        EXPECT_EQ(got.status, S_OK);
        const size_t full = 8 * 44100 * 4;
        EXPECT_GT(got.pcm.size(), full / 2);
        // Strictly less than the full 1411200 bytes: lost audio is left out, not replaced by
        // silence.
        EXPECT_LT(got.pcm.size(), full);
        // Even after a gap, output consists of whole stereo frames of 4 bytes.
        EXPECT_EQ(got.pcm.size() % 4, 0u);
    }
}

TEST(OggInputStage, ProbeDescribesTheFirstLink) {
    TempDir dir;
    const std::string ogg = encodeTone(dir, "tone", 22050, 1, 2.0);
    const auto record = kOggInputEntry.probe(DualString(ogg.c_str()));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(kOggInputEntry.type, kInputOgg);
    EXPECT_EQ((*record)->wFormatTag, 0x674F);
    EXPECT_EQ((*record)->nChannels, 1);
    EXPECT_EQ((*record)->nSamplesPerSec, 22050u);
    // The whole file over its two seconds, in kbit/s.
    const double kbps = sxtest::fileSize(ogg) * 8.0 / 2.0 / 1000.0;
    // Despite its name, the field is compared as bits per second: a 20000-byte file lasting 2 s is
    // 80 kbit/s, so about 80000 is expected.
    EXPECT_NEAR((*record)->nAvgBytesPerSec / 1000.0, kbps, 1.0);
    EXPECT_NE(kOggInputEntry.makeSource(), nullptr);
}

}  // namespace
