// Decoding on several threads gives the bytes of the one-thread decoding:
// MP3, Ogg Vorbis, WMA and WAV converted to WAV with the conversion's thread
// count at 1, 2, 3 and 8. For MP3, whether the stream is cut into pieces is
// decided from its inspection; the files that are not decode on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_runs.h"
#include "chain_conversion.h"
#include "convert/thread_count.h"
#include "formats/formats.h"
#include "formats/mp3/mp3_input_stage.h"
#include "formats/mp3/mp3_pieces.h"
#include "formats/ogg/ogg_input_stage.h"
#include "formats/wav/wav_stage.h"
#include "formats/wma/wma_input_stage.h"
#include "test_support.h"
#include "wave_file.h"
#include "wma_fixture.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::TempDir;

TypeRegistry toWav() {
    TypeRegistry registry = builtinTypes();
    registry.add(kMp3InputEntry);
    registry.add(kOggInputEntry);
    registry.add(kWmaInputEntry);
    registry.add(kWavInputEntry);
    registry.add(kWavOutputEntry);
    return registry;
}

struct Fixture {
    const char* name;
    int rate;
    int channels;
    double seconds;
    const char* encoder;  // IN and OUT stand for the files; empty: the WAV itself
    bool pieces;          // an MP3 cut into pieces (else decoded on one thread)
};

// A tone of makeTone's shape, encoded by the shell command.
std::string encode(const TempDir& dir, const Fixture& f) {
    const std::string wav = dir.file(std::string(f.name) + ".src.wav");
    sxtest::makeTone(wav, f.rate, f.channels, 16, f.seconds);
    if (std::string(f.encoder).empty()) {
        return wav;
    }
    const std::string out = dir.file(f.name);
    mustRun(sxtest::fillInOut(f.encoder, wav, out) + " 2>&1");
    return out;
}

// The WAV data of input converted on `threads` threads.
std::vector<uint8_t> decodeOn(const std::string& input, const Fixture& f, int32_t threads,
                              const std::string& output) {
    EXPECT_TRUE(setThreadSetting(threads));
    sxtest::Request request;
    request.rate = static_cast<uint32_t>(f.rate);
    request.channels = static_cast<uint16_t>(f.channels);
    const int32_t result = sxtest::convertWith(toWav(), input, output, request);
    setThreadSetting(1);
    EXPECT_EQ(result, 0) << threads << " threads";
    std::vector<uint8_t> data = sxtest::readWave(output).data;
    std::remove(output.c_str());
    return data;
}

size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return static_cast<size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<long>(std::min(a.size(), b.size())),
                      b.begin())
            .first -
        a.begin());
}

void expectSameOnEveryCount(const TempDir& dir, const std::string& input, const Fixture& f) {
    const std::vector<uint8_t> one = decodeOn(input, f, 1, dir.file("one.wav"));
    ASSERT_GT(one.size(), 10000u);
    for (const int32_t threads : {2, 3, 8}) {
        const std::vector<uint8_t> many = decodeOn(input, f, threads, dir.file("many.wav"));
        EXPECT_EQ(many.size(), one.size()) << threads << " threads";
        EXPECT_TRUE(many == one) << threads << " threads: first difference at byte "
                                 << firstDifference(many, one);
    }
}

bool cutIntoPieces(const std::string& mp3, uint32_t rate, uint16_t channels) {
    FileWrapper file(DualString(mp3.c_str()), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    Mp3StreamInfo info;
    return info.ParseHandle(file) && Mp3Pieces::plan(file, info, rate, channels).has_value();
}

const Fixture kMp3[] = {
    {"cbr128.mp3", 44100, 2, 14, "lame --quiet -b 128 IN OUT", true},
    {"cbr32.mp3", 44100, 2, 14, "lame --quiet -b 32 --resample 44.1 IN OUT", true},
    {"vbr xing.mp3", 44100, 2, 14, "lame --quiet -V 2 IN OUT", true},
    {"mono vbr.mp3", 48000, 1, 14, "lame --quiet -V 6 --resample 48 IN OUT", true},
    {"id3 both.mp3", 44100, 2, 14,
     "lame --quiet -b 160 --add-id3v2 --pad-id3v2-size 3000 --tt Title --ta Artist IN OUT", true},
    {"no tag.mp3", 44100, 2, 14, "lame --quiet -t -b 96 --resample 44.1 IN OUT", true},
    {"mpeg2 stereo.mp3", 22050, 2, 24, "lame --quiet -b 48 --resample 22.05 IN OUT", true},
    {"mpeg25 stereo.mp3", 11025, 2, 40, "lame --quiet -b 24 --resample 11.025 IN OUT", true},
    {"layer2.mp3", 48000, 2, 14, "ffmpeg -v error -i IN -c:a mp2 -b:a 192k -f mp2 OUT", true},
    {"mpeg2 mono.mp3", 22050, 1, 24, "lame --quiet -b 32 --resample 22.05 IN OUT", false},
};

TEST(DecodeThreads, Mp3SameOnEveryCount) {
    TempDir dir;
    for (const Fixture& f : kMp3) {
        SCOPED_TRACE(f.name);
        const std::string mp3 = encode(dir, f);
        EXPECT_EQ(
            cutIntoPieces(mp3, static_cast<uint32_t>(f.rate), static_cast<uint16_t>(f.channels)),
            f.pieces);
        expectSameOnEveryCount(dir, mp3, f);
    }
}

// Streams that one decoder would not give in whole frames of one format
// decode on one thread, and give the same bytes on every count.
TEST(DecodeThreads, Mp3OddStreamsOnOneThread) {
    TempDir dir;
    const Fixture f44 = {"a.mp3", 44100, 2, 14, "lame --quiet -b 128 IN OUT", true};
    const Fixture f48 = {"b.mp3", 48000, 2, 14, "lame --quiet -b 128 IN OUT", true};
    const std::vector<uint8_t> a = sxtest::readFile(encode(dir, f44));
    const std::vector<uint8_t> b = sxtest::readFile(encode(dir, f48));

    std::vector<uint8_t> mixed = a;
    mixed.insert(mixed.end(), b.begin(), b.end());
    std::vector<uint8_t> damaged = a;
    const std::vector<uint8_t> noise = sxtest::garbage(1500, 4242);
    std::copy(noise.begin(), noise.end(), damaged.begin() + static_cast<long>(a.size() / 2));

    for (const auto& [name, bytes] :
         {std::pair{"mixed rate", &mixed}, {"damaged middle", &damaged}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(std::string(name) + ".mp3");
        sxtest::writeFile(path, *bytes);
        EXPECT_FALSE(cutIntoPieces(path, 44100, 2));
        expectSameOnEveryCount(dir, path, Fixture{name, 44100, 2, 0, "", false});
    }
    // PCM the decoder resamples comes in other lengths than whole frames.
    EXPECT_FALSE(cutIntoPieces(dir.file("a.mp3"), 22050, 2));
    EXPECT_TRUE(cutIntoPieces(dir.file("a.mp3"), 44100, 1));
}

const Fixture kOgg[] = {
    {"mono.ogg", 44100, 1, 14, "oggenc -Q -q 3 -o OUT IN"},
    {"stereo.ogg", 44100, 2, 14, "oggenc -Q -q 3 -o OUT IN"},
    {"low.ogg", 22050, 2, 14, "oggenc -Q -q -1 -o OUT IN"},
    {"high.ogg", 48000, 2, 14, "oggenc -Q -q 10 -o OUT IN"},
    {"six.ogg", 48000, 6, 10, "oggenc -Q -q 2 -o OUT IN"},
    // Two pieces on fewer pages than threads.
    {"few pages.ogg", 8000, 1, 5, "oggenc -Q -q 0 -o OUT IN"},
    {"short.ogg", 44100, 2, 2, "oggenc -Q -q 3 -o OUT IN"},
};

TEST(DecodeThreads, OggSameOnEveryCount) {
    TempDir dir;
    for (const Fixture& f : kOgg) {
        SCOPED_TRACE(f.name);
        expectSameOnEveryCount(dir, encode(dir, f), f);
    }
    // A chained file decodes on one thread.
    const Fixture first = {"first.ogg", 44100, 2, 9, "oggenc -Q -q 3 -s 7 -o OUT IN"};
    const Fixture second = {"second.ogg", 44100, 2, 9, "oggenc -Q -q 5 -s 8 -o OUT IN"};
    std::vector<uint8_t> chained = sxtest::readFile(encode(dir, first));
    const std::vector<uint8_t> link = sxtest::readFile(encode(dir, second));
    chained.insert(chained.end(), link.begin(), link.end());
    const std::string path = dir.file("chained.ogg");
    sxtest::writeFile(path, chained);
    SCOPED_TRACE("chained");
    expectSameOnEveryCount(dir, path, first);
}

TEST(DecodeThreads, WmaAndWavSameOnEveryCount) {
    TempDir dir;
    const Fixture wma = {"tone.wma", 44100, 2, 0, ""};
    expectSameOnEveryCount(dir, sxtest::makeWma(dir.file("tone.wma"), 12.0), wma);
    const Fixture wav = {"tone.wav", 44100, 2, 12, ""};
    expectSameOnEveryCount(dir, encode(dir, wav), wav);
}

}  // namespace
