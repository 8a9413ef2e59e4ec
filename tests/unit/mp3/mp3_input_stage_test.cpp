// The MP3 source stage on its own. Its decoding against mpg123, the LAME
// round trip and damaged files are checked together with the conversion to
// WAV in tests/unit/stages/mp3_decoding_test.cpp.
#include "formats/mp3/mp3_input_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_runs.h"
#include "collect_stage.h"
#include "media_probe.h"
#include "source_run.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::CollectStage;
using sxtest::encodeTone;
using sxtest::id3v2Tag;
using sxtest::joined;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::runMp3Source;
using sxtest::SourceRun;
using sxtest::TempDir;

TEST(Mp3InputStage, FrontTagWithPictureIsSkipped) {
    TempDir dir;
    const std::string jpeg = dir.file("cover.jpg");
    mustRun("ffmpeg -v error -f lavfi -i testsrc=size=160x120 -frames:v 1 " + quote(jpeg) +
            " 2>&1");
    const std::string plain =
        encodeTone(dir, "plain.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    const std::string tagged = dir.file("tagged.mp3");
    mustRun("lame --quiet -b 128 --ti " + quote(jpeg) + " --tt Title " +
            quote(dir.file("plain.mp3.src.wav")) + " " + quote(tagged) + " 2>&1");
    const SourceRun got = runMp3Source(tagged);
    EXPECT_EQ(got.status, S_OK);
    EXPECT_TRUE(got.pcm == runMp3Source(plain).pcm);
    EXPECT_TRUE(got.pcm == sxtest::mpg123Wave(tagged, dir.file("reference.wav")).data);
}

// Without a frame header there is nothing to convert: the open fails and
// nothing reaches the next stage.
TEST(Mp3InputStage, OpenFailsWithoutAFrame) {
    TempDir dir;
    sxtest::writeFile(dir.file("notes.mp3"), std::string("just some notes\n", 16));
    sxtest::writeFile(dir.file("empty.mp3"), std::string());
    sxtest::writeFile(dir.file("zeros.mp3"), std::vector<uint8_t>(300000, 0));
    sxtest::writeFile(dir.file("tag only.mp3"), id3v2Tag(20, std::string(20, 0)));
    // A tag that claims more than the file holds hides the audio after it.
    const std::string clean =
        encodeTone(dir, "clean.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    sxtest::writeFile(dir.file("tag past the end.mp3"),
                      joined({id3v2Tag(50000000, std::string(700, 'x')), sxtest::readFile(clean)}));
    struct Case {
        const char* name;
        HRESULT status;
    };
    const Case cases[] = {
        {"notes.mp3", NS_E_INVALID_INPUT_FORMAT},
        {"empty.mp3", NS_E_INVALID_INPUT_FORMAT},
        {"zeros.mp3", NS_E_INVALID_INPUT_FORMAT},
        {"tag only.mp3", NS_E_INVALID_INPUT_FORMAT},
        {"tag past the end.mp3", NS_E_INVALID_INPUT_FORMAT},
        {"missing.mp3", E_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceRun got = runMp3Source(dir.file(c.name));
        EXPECT_EQ(got.status, c.status);
        EXPECT_TRUE(got.pcm.empty());
        EXPECT_EQ(got.position, 0u);
    }
}

// A false frame header in junk before the audio starts no stream: the
// declared format and the PCM are the stream's own, as mpg123 decodes it.
TEST(Mp3InputStage, AFalseHeaderBeforeTheAudioIsPassedOver) {
    TempDir dir;
    const std::string clean =
        encodeTone(dir, "clean.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    // MPEG 2 Layer III, 64 kbit/s, 22050 Hz, mono, followed by text.
    std::vector<uint8_t> junk = {0xFF, 0xF3, 0x80, 0xC4};
    junk.resize(300, 'j');
    const std::string path = dir.file("junk.mp3");
    sxtest::writeFile(path, joined({junk, sxtest::readFile(clean)}));
    const SourceRun got = runMp3Source(path);
    EXPECT_EQ(got.status, S_OK);
    EXPECT_EQ(got.declared.nChannels, 2);
    EXPECT_EQ(got.declared.nSamplesPerSec, 44100u);
    EXPECT_TRUE(got.pcm == sxtest::mpg123Wave(path, dir.file("reference.wav")).data);
}

// A request the decoder cannot meet is not declared: the stream's own rate
// and channels are, and that is what comes out.
TEST(Mp3InputStage, UnusableRequestsGiveTheStreamsOwnFormat) {
    TempDir dir;
    const std::string mp3 =
        encodeTone(dir, "mono.mp3", "-r 22050 -c 1 -b 16", "lame --quiet -b 64 IN OUT");
    const std::vector<uint8_t> own = runMp3Source(mp3).pcm;
    for (const WAVEFORMATEX& request : {makePcmFormat(96000, 16, 0), makePcmFormat(0, 16, 6)}) {
        CollectStage sink;
        Mp3InputStage stage;
        EXPECT_EQ(stage.open(nullptr, &request, kDefaultBufferSize, DualString(mp3.c_str()),
                             DualString(), 0, &sink, 0),
                  S_OK);
        EXPECT_EQ(stage.declaredFormat().nChannels, 1);
        EXPECT_EQ(stage.declaredFormat().nSamplesPerSec, 22050u);
        EXPECT_EQ(stage.declaredFormat().nBlockAlign, 2);
        EXPECT_TRUE(sink.bytes == own);
    }
}

// The first read starts at the first frame; the position follows the bytes
// read at the stream's bit rate.
TEST(Mp3InputStage, ReadsFromTheFirstFrameAndKeepsThePosition) {
    TempDir dir;
    const std::string clean =
        encodeTone(dir, "clean.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    const std::vector<uint8_t> bytes = sxtest::readFile(clean);
    const std::string path = dir.file("tagged.mp3");
    sxtest::writeFile(path, joined({id3v2Tag(4096, std::string(4096, 0)), bytes}));

    CollectStage sink;
    Mp3InputStage stage;
    const WAVEFORMATEX request = makePcmFormat(44100, 16, 2);
    const DualString name(path.c_str());
    EXPECT_EQ(stage.open(nullptr, &request, kDefaultBufferSize, name, DualString(), 0, &sink, 0),
              S_OK);
    EXPECT_EQ(stage.streamInfo().firstFrameOffset, 4106u);
    EXPECT_EQ(stage.bytesRead(), bytes.size());
    EXPECT_EQ(stage.currentPosition(), bytes.size() * 8 / 128);
    EXPECT_EQ(stage.blockSize, kDefaultBufferSize);
    EXPECT_TRUE(sink.bytes == runMp3Source(clean).pcm);
}

TEST(Mp3InputStage, CancelStopsWithoutPumpingTheLastRead) {
    TempDir dir;
    const std::string clean =
        encodeTone(dir, "clean.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    // The sink cancels the source on its first block.
    CollectStage sink;
    Mp3InputStage stage;
    sink.afterTransform = [&stage](int) { stage.cancel(); };
    const WAVEFORMATEX request = makePcmFormat(44100, 16, 2);
    EXPECT_EQ(
        stage.open(nullptr, &request, 4096, DualString(clean.c_str()), DualString(), 0, &sink, 0),
        S_OK);
    // The read after the cancel is committed but never decoded.
    EXPECT_EQ(stage.bytesRead(), 8192u);
    EXPECT_EQ(sink.transforms, 1);
    EXPECT_FALSE(sink.bytes.empty());
    EXPECT_LT(sink.bytes.size(), 4096u / 417 * 4608 + 4608);
}

}  // namespace
