#include "decode/mp3_input_stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collect_stage.h"
#include "test_support.h"
#include "util/wave_header.h"
#include "wave_file.h"

namespace {

using sxtest::CollectStage;
using sxtest::encodeTone;
using sxtest::mustRun;
using sxtest::quote;
using sxtest::readWave;
using sxtest::TempDir;
using sxtest::WaveFile;

// What mpg123 itself writes for the file.
WaveFile referenceDecode(const TempDir& dir, const std::string& mp3) {
    const std::string wav = dir.file("reference.wav");
    mustRun("mpg123 -q -w " + quote(wav) + " " + quote(mp3) + " 2>&1");
    return readWave(wav);
}

struct Result {
    HRESULT status = 0;
    WAVEFORMATEX declared{};
    std::vector<uint8_t> pcm;
    uint32_t position = 0;
};

// Runs the stage as the pipelines do: the probe's rate and mode-rule
// channels requested, 10240-byte reads, a collecting stage behind it.
Result decodeFile(const std::string& mp3, uint32_t bufferSize = kDefaultBufferSize) {
    const DualString name(mp3.c_str());
    // A file without a stream has no record; the stage is then asked for
    // nothing in particular.
    const FormatRecord probed = probeMp3Input(name).value_or(FormatRecord());
    WAVEFORMATEX request =
        makePcmFormat(probed->nSamplesPerSec, 16, probed->nChannels == 3 ? 1 : 2);
    CollectStage sink;
    Mp3InputStage stage;
    Result result;
    result.status = stage.open(probed.get(), &request, bufferSize, name, DualString(), 0, &sink, 0);
    result.declared = stage.declaredFormat();
    result.pcm = std::move(sink.bytes);
    result.position = stage.currentPosition();
    return result;
}

struct Fixture {
    const char* name;
    const char* tone;     // sox output options
    const char* encoder;  // IN and OUT stand for the files
    bool tagged = false;  // ID3v2 in front and ID3v1 behind
};

const Fixture kFixtures[] = {
    {"mpeg1_joint_cbr128.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT"},
    {"mpeg1_stereo_vbr.mp3", "-r 48000 -c 2 -b 16", "lame --quiet -m s -V 2 IN OUT"},
    {"mpeg1_mono.mp3", "-r 32000 -c 1 -b 16", "lame --quiet -m m -b 64 IN OUT"},
    {"mpeg1_dual.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -m d -b 192 IN OUT"},
    {"mpeg1_crc.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -p -b 112 IN OUT"},
    {"mpeg2_mono_vbr.mp3", "-r 22050 -c 1 -b 16", "lame --quiet -V 5 IN OUT"},
    {"mpeg2_stereo.mp3", "-r 24000 -c 2 -b 16", "lame --quiet -b 64 IN OUT"},
    {"mpeg25_stereo.mp3", "-r 11025 -c 2 -b 16", "lame --quiet -b 32 IN OUT"},
    {"mpeg25_mono_8k.mp3", "-r 8000 -c 1 -b 16", "lame --quiet -b 16 IN OUT"},
    {"tags_both.mp3", "-r 44100 -c 2 -b 16",
     "lame --quiet -b 160 --add-id3v2 --pad-id3v2-size 3000 --tt Title --ta Artist IN OUT", true},
    {"ffmpeg_mpeg1.mp3", "-r 44100 -c 2 -b 16",
     "ffmpeg -v error -i IN -c:a libmp3lame -b:a 128k -metadata title=T -write_id3v1 1 OUT", true},
    {"ffmpeg_vbr_mono.mp3", "-r 16000 -c 1 -b 16",
     "ffmpeg -v error -i IN -c:a libmp3lame -q:a 4 OUT"},
    {"ffmpeg_layer2.mp3", "-r 48000 -c 2 -b 16",
     "ffmpeg -v error -i IN -c:a mp2 -b:a 192k -f mp2 OUT"},
    {"ffmpeg_layer2_lsf.mp3", "-r 22050 -c 1 -b 16",
     "ffmpeg -v error -i IN -c:a mp2 -b:a 64k -f mp2 OUT"},
};

TEST(Mp3InputStage, DecodesLikeMpg123) {
    TempDir dir;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::string mp3 = encodeTone(dir, f.name, f.tone, f.encoder);
        if (f.tagged) {
            const std::vector<uint8_t> bytes = sxtest::readFile(mp3);
            ASSERT_GT(bytes.size(), 1000u);
            EXPECT_EQ(std::memcmp(bytes.data(), "ID3", 3), 0);
            EXPECT_EQ(std::memcmp(&bytes[bytes.size() - 128], "TAG", 3), 0);
        }
        const WaveFile expected = referenceDecode(dir, mp3);
        const Result got = decodeFile(mp3);
        EXPECT_EQ(got.status, S_OK);
        EXPECT_EQ(got.declared.nChannels, expected.format.nChannels);
        EXPECT_EQ(got.declared.nSamplesPerSec, expected.format.nSamplesPerSec);
        EXPECT_EQ(got.declared.wBitsPerSample, 16);
        ASSERT_FALSE(expected.data.empty());
        EXPECT_EQ(got.pcm.size(), expected.data.size());
        EXPECT_TRUE(got.pcm == expected.data);
    }
}

// Gapless decoding: the encoder delay and padding declared in the LAME tag
// are removed, so the original's length comes back.
TEST(Mp3InputStage, LameRoundTripKeepsTheSampleCount) {
    TempDir dir;
    const Fixture cases[] = {
        {"a.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT"},
        {"b.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -V 0 IN OUT"},
        {"c.mp3", "-r 22050 -c 1 -b 16", "lame --quiet -b 64 IN OUT"},
        {"e.mp3", "-r 16000 -c 1 -b 16", "lame --quiet -V 4 IN OUT"},
        {"d.mp3", "-r 8000 -c 2 -b 16", "lame --quiet -b 24 IN OUT"},
    };
    for (const Fixture& f : cases) {
        SCOPED_TRACE(f.tone);
        const std::string mp3 = encodeTone(dir, f.name, f.tone, f.encoder);
        const WaveFile original = readWave(dir.file(std::string(f.name) + ".src.wav"));
        const Result got = decodeFile(mp3);
        EXPECT_EQ(got.status, S_OK);
        EXPECT_EQ(got.declared.nChannels, original.format.nChannels);
        EXPECT_EQ(got.pcm.size(), original.data.size());
    }
}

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
    const Result got = decodeFile(tagged);
    EXPECT_EQ(got.status, S_OK);
    EXPECT_TRUE(got.pcm == decodeFile(plain).pcm);
    EXPECT_TRUE(got.pcm == referenceDecode(dir, tagged).data);
}

std::vector<uint8_t> withBytes(std::vector<uint8_t> file, size_t at, size_t count, uint8_t fill,
                               bool insert) {
    std::vector<uint8_t> bytes(count, fill);
    if (fill == 0xA5) {
        uint32_t x = 12345;  // garbage: a fixed pseudo-random run
        for (uint8_t& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
    }
    if (insert) {
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    } else {
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return file;
}

bool startsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part, size_t count) {
    return whole.size() >= count && part.size() >= count &&
           std::equal(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(count),
                      whole.begin());
}

// An ID3v2 tag header of `size` bytes (synchsafe) followed by `body`.
std::vector<uint8_t> id3v2(uint32_t size, const std::string& body) {
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) {
        tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    }
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A damaged file still ends the job normally with what could be decoded: the
// audio before the damage unchanged and what follows it, less the frames the
// damage hit.
TEST(Mp3InputStage, DamagedFilesGiveWhatDecodes) {
    TempDir dir;
    const std::string clean =
        encodeTone(dir, "clean.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    const std::vector<uint8_t> bytes = sxtest::readFile(clean);
    const std::vector<uint8_t> full = decodeFile(clean).pcm;
    ASSERT_GT(full.size(), 200000u);
    const size_t frame = 4608;  // PCM bytes of one frame; 128 kbit/s frames hold 417 or 418 bytes
    const size_t half = bytes.size() / 2;
    // The frames wholly before the damage, less one for the bit reservoir.
    const size_t before = (half / 418 - 2) * frame;
    const std::string text(700, 'x');

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        size_t minimum;  // PCM bytes at least
        size_t maximum;
        size_t sameStart;  // PCM bytes equal to the clean decoding
    };
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + half + 200), before,
         full.size(), before},
        {"garbage inserted", withBytes(bytes, half, 3000, 0xA5, true), full.size() - frame,
         full.size() + frame, before},
        {"garbage over frames", withBytes(bytes, half, 3000, 0xA5, false),
         full.size() - (3000 / 417 + 2) * frame, full.size(), before},
        {"zeros over frames", withBytes(bytes, half, 3000, 0, false),
         full.size() - (3000 / 417 + 2) * frame, full.size(), before},
        {"zeros inserted", withBytes(bytes, half, 100000, 0, true), full.size() - frame,
         full.size(), before},
        {"tag size too short", concat(id3v2(300, text), bytes), full.size(), full.size(),
         full.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("damaged.mp3");
        sxtest::writeFile(path, c.file);
        const Result got = decodeFile(path);
        EXPECT_EQ(got.status, S_OK);
        EXPECT_EQ(got.declared.nChannels, 2);
        EXPECT_EQ(got.declared.nSamplesPerSec, 44100u);
        EXPECT_GE(got.pcm.size(), c.minimum);
        EXPECT_LE(got.pcm.size(), c.maximum);
        EXPECT_EQ(got.pcm.size() % 4, 0u);
        EXPECT_TRUE(startsWith(got.pcm, full, c.sameStart));
    }
}

// Without a frame header there is nothing to convert: the open fails and
// nothing reaches the next stage.
TEST(Mp3InputStage, OpenFailsWithoutAFrame) {
    TempDir dir;
    sxtest::writeFile(dir.file("notes.mp3"), std::string("just some notes\n", 16));
    sxtest::writeFile(dir.file("empty.mp3"), std::string());
    sxtest::writeFile(dir.file("zeros.mp3"), std::vector<uint8_t>(300000, 0));
    sxtest::writeFile(dir.file("tag only.mp3"), id3v2(20, std::string(20, 0)));
    // A tag that claims more than the file holds hides the audio after it.
    const std::string clean =
        encodeTone(dir, "clean.mp3", "-r 44100 -c 2 -b 16", "lame --quiet -b 128 IN OUT");
    sxtest::writeFile(dir.file("tag past the end.mp3"),
                      concat(id3v2(50000000, std::string(700, 'x')), sxtest::readFile(clean)));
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
        const Result got = decodeFile(dir.file(c.name));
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
    sxtest::writeFile(path, concat(junk, sxtest::readFile(clean)));
    const Result got = decodeFile(path);
    EXPECT_EQ(got.status, S_OK);
    EXPECT_EQ(got.declared.nChannels, 2);
    EXPECT_EQ(got.declared.nSamplesPerSec, 44100u);
    EXPECT_TRUE(got.pcm == referenceDecode(dir, path).data);
}

// A request the decoder cannot meet is not declared: the stream's own rate
// and channels are, and that is what comes out.
TEST(Mp3InputStage, UnusableRequestsGiveTheStreamsOwnFormat) {
    TempDir dir;
    const std::string mp3 =
        encodeTone(dir, "mono.mp3", "-r 22050 -c 1 -b 16", "lame --quiet -b 64 IN OUT");
    const std::vector<uint8_t> own = decodeFile(mp3).pcm;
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
    sxtest::writeFile(path, concat(id3v2(4096, std::string(4096, 0)), bytes));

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
    EXPECT_TRUE(sink.bytes == decodeFile(clean).pcm);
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
