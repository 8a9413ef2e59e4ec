// Opus in and out through SXConvertFile, checked by opusdec, ffmpeg, opusinfo
// and oggdec: every type into Opus and Opus into every type keeps the
// sample count (Opus decodes at 48 kHz; other rates go through the chain's
// converter), a .ogg file that holds Opus is read as Opus, the bit rate sets
// the size, and a damaged input fails and leaves nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conversion.h"
#include "media_probe.h"
#include "sxconvert.h"
#include "test_support.h"
#include "wma_fixture.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

// Not a whole number of 20 ms frames, nor of samples at 48 kHz from 44.1 kHz.
constexpr double kSeconds = 1.2345;

struct Source {
    const char* name;
    const char* ext;
    // Made from IN (a WAV tone) into OUT.
    const char* make;
    // Decodes to exactly the WAV tone's samples.
    bool exact;
};

const Source kSources[] = {
    {"WAV", "wav", "cp IN OUT", true},
    {"MP3", "mp3", "lame --quiet -b 160 IN OUT", false},
    {"Ogg", "ogg", "oggenc -Q -q 4 -o OUT IN", true},
    {"APE", "ape", "SXCONVERT ape-encode IN OUT --level 2000", true},
    {"WMA", "wma", "ffmpeg -v error -y -i IN -c:a wmav2 -b:a 128k OUT", false},
    {"Opus", "opus", "opusenc --quiet IN OUT", false},
};

struct Target {
    const char* name;
    const char* ext;
    uint16_t type;
    // Its samples are exactly those of the PCM it was given.
    bool exact;
};

const Target kTargets[] = {
    {"WAV", "wav", SX_OUTPUT_WAV, true},  {"MP3", "mp3", SX_OUTPUT_MP3, false},
    {"Ogg", "ogg", SX_OUTPUT_OGG, true},  {"APE", "ape", SX_OUTPUT_APE, true},
    {"WMA", "wma", SX_OUTPUT_WMA, false}, {"Opus", "opus", SX_OUTPUT_OPUS, true},
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string make(const Source& source, const std::string& tone, const std::string& out) {
    std::string command = replaced(source.make, "SXCONVERT", quote(sxtest::cliPath()));
    command = replaced(replaced(command, "IN", quote(tone)), "OUT", quote(out));
    mustRun(command + " 2>&1");
    return out;
}

Request requestFor(uint16_t type, uint32_t rate, uint16_t channels) {
    Request r;
    r.outputType = type;
    r.rate = rate;
    r.channels = type == SX_OUTPUT_MP3 ? (channels == 1 ? 3 : 0) : channels;
    r.mp3Mode = channels == 1 ? 3 : 1;
    r.bitrate = type == SX_OUTPUT_MP3 ? 128 : 0;
    r.avgBytesPerSec = type == SX_OUTPUT_WMA ? 128 : type == SX_OUTPUT_APE ? 2000 : 4;
    // The converter whose counts are exact (round(n * to / from)).
    r.flags = HighQualityResample;
    return r;
}

// Samples per channel a decoder gives: opusdec at 48 kHz for Opus, oggdec
// for Ogg Vorbis, ffmpeg (at the file's own rate) otherwise.
size_t decodedFrames(const std::string& file, const std::string& ext, int channels) {
    const std::string command =
        ext == "opus"  ? "opusdec --quiet --rate 48000 --force-wav " + quote(file) + " - | wc -c"
        : ext == "ogg" ? "oggdec -Q -R -o - " + quote(file) + " | wc -c"
                       : "ffmpeg -v error -i " + quote(file) + " -f s16le - | wc -c";
    const size_t bytes = std::stoul(mustRun(command));
    // opusdec's WAV header (it writes one even to a pipe).
    return (ext == "opus" ? bytes - 44 : bytes) / 2 / static_cast<size_t>(channels);
}

size_t ffmpegFrames(const std::string& file, int channels) {
    return std::stoul(mustRun("ffmpeg -v error -i " + quote(file) + " -f s16le - | wc -c")) / 2 /
           static_cast<size_t>(channels);
}

size_t atRate(size_t frames, uint32_t from, uint32_t to) {
    return static_cast<size_t>(std::llround(static_cast<double>(frames) * to / from));
}

// Each source type at 44.1 and 48 kHz, mono and stereo, into Opus: opusdec
// and ffmpeg give the samples the library decodes from the source, at
// 48 kHz, exactly; for a lossless source those are the tone's own.
TEST(OpusConversion, EveryTypeIntoOpusKeepsTheSampleCount) {
    TempDir dir;
    for (const uint32_t rate : {44100u, 48000u}) {
        for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
            const std::string tone = dir.file("tone.wav");
            sxtest::makeTone(tone, static_cast<int>(rate), channels, 16, kSeconds);
            const size_t toneFrames = ffmpegFrames(tone, channels);
            for (const Source& source : kSources) {
                SCOPED_TRACE(std::string(source.name) + " at " + std::to_string(rate) + ", " +
                             std::to_string(channels) + " channel(s)");
                const std::string in =
                    make(source, tone, dir.file(std::string("in.") + source.ext));
                // What the library decodes of the source, at the source's rate.
                const uint32_t inRate = source.ext == std::string("opus") ? 48000 : rate;
                const std::string wav = dir.file("in.decoded.wav");
                ASSERT_EQ(sxtest::convert(in, wav, requestFor(SX_OUTPUT_WAV, inRate, channels)), 0);
                const size_t inFrames = ffmpegFrames(wav, channels);
                if (source.exact) {
                    EXPECT_EQ(inFrames, toneFrames);
                }
                const std::string out = dir.file(std::string("out-") + source.ext + ".opus");
                ASSERT_EQ(sxtest::convert(in, out, requestFor(SX_OUTPUT_OPUS, inRate, channels)),
                          0);
                EXPECT_EQ(sxtest::ffprobe(out, "stream=codec_name"), "opus");
                EXPECT_EQ(sxtest::ffprobe(out, "stream=channels"), std::to_string(channels));
                const size_t expected = atRate(inFrames, inRate, 48000);
                EXPECT_EQ(ffmpegFrames(out, channels), expected);
                EXPECT_EQ(decodedFrames(out, "opus", channels), expected);
                EXPECT_NEAR(static_cast<double>(expected) / 48000, kSeconds, 0.08);
            }
        }
    }
}

// Opus (by opusenc, from 44.1 and 48 kHz, mono and stereo) into every type at
// 44.1 and 48 kHz: the output holds opusdec's samples at the output's rate,
// exactly where the output keeps its PCM's count, within a frame elsewhere.
TEST(OpusConversion, OpusIntoEveryTypeKeepsTheSampleCount) {
    TempDir dir;
    for (const uint32_t toneRate : {44100u, 48000u}) {
        for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
            const std::string tone = dir.file("tone.wav");
            sxtest::makeTone(tone, static_cast<int>(toneRate), channels, 16, kSeconds);
            const std::string in = dir.file("in.opus");
            mustRun("opusenc --quiet " + quote(tone) + " " + quote(in));
            const size_t opusFrames = decodedFrames(in, "opus", channels);
            for (const Target& target : kTargets) {
                for (const uint32_t rate : {44100u, 48000u}) {
                    SCOPED_TRACE(std::string("from ") + std::to_string(toneRate) + ", " +
                                 std::to_string(channels) + " channel(s) into " + target.name +
                                 " at " + std::to_string(rate));
                    const std::string out = dir.file(std::string("out.") + target.ext);
                    ASSERT_EQ(sxtest::convert(in, out, requestFor(target.type, rate, channels)), 0);
                    EXPECT_EQ(sxtest::ffprobe(out, "stream=channels"), std::to_string(channels));
                    // Opus is 48 kHz whatever the request.
                    const uint32_t outRate = target.type == SX_OUTPUT_OPUS ? 48000 : rate;
                    const size_t frames = decodedFrames(out, target.ext, channels);
                    const size_t expected = atRate(opusFrames, 48000, outRate);
                    if (target.exact) {
                        EXPECT_EQ(frames, expected);
                    } else {
                        EXPECT_NEAR(static_cast<double>(frames) / outRate,
                                    static_cast<double>(expected) / outRate, 0.08);
                    }
                }
            }
        }
    }
}

// A .ogg file whose stream is Opus: the content sniffers of the registry
// decide, so detection, description, tags and conversion all read it as
// Opus; a .ogg holding Vorbis stays Ogg Vorbis.
TEST(OpusConversion, AnOggFileThatHoldsOpusIsReadAsOpus) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, kSeconds);
    const std::string opus = dir.file("opus.ogg");
    mustRun("opusenc --quiet --title Inside " + quote(tone) + " " + quote(opus));
    const std::string vorbis = dir.file("vorbis.ogg");
    mustRun("oggenc -Q -o " + quote(vorbis) + " " + quote(tone));
    const struct {
        std::string path;
        int32_t type;
        uint32_t rate;
    } cases[] = {{opus, SX_INPUT_OPUS, 48000}, {vorbis, SX_INPUT_OGG, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::u16string name = sxtest::u16(c.path);
        int32_t detected = -1;
        ASSERT_EQ(SXDetectInputType(name.c_str(), &detected), 0);
        EXPECT_EQ(detected, c.type);
        SXInputInfo info{};
        info.structSize = sizeof info;
        ASSERT_EQ(SXGetInputInfo(name.c_str(), &info), 0);
        EXPECT_EQ(info.inputType, c.type);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_NEAR(static_cast<double>(info.durationMs) / 1000, kSeconds, 0.01);
    }
    const std::string wav = dir.file("back.wav");
    ASSERT_EQ(sxtest::convert(opus, wav, requestFor(SX_OUTPUT_WAV, 48000, 2)), 0);
    EXPECT_EQ(ffmpegFrames(wav, 2), decodedFrames(opus, "opus", 2));
    const std::u16string name = sxtest::u16(opus);
    SXTagList* tags = nullptr;
    ASSERT_EQ(SXReadTagList(name.c_str(), &tags), 0);
    bool found = false;
    for (uint32_t i = 0; i < tags->count; ++i) {
        found = found || (sxtest::u8(tags->tags[i].name) == "TITLE" &&
                          sxtest::u8(tags->tags[i].value) == "Inside");
    }
    SXFreeTagList(tags);
    EXPECT_TRUE(found);
}

// A chained file of a mono and a stereo link decodes as stereo, every link
// to its end: as many samples as opusdec gives.
TEST(OpusConversion, AChainOfTwoLayoutsDecodesAsStereo) {
    TempDir dir;
    const std::string mono = dir.file("mono.wav");
    const std::string stereo = dir.file("stereo.wav");
    sxtest::makeTone(mono, 48000, 1, 16, 0.5);
    sxtest::makeTone(stereo, 44100, 2, 16, kSeconds);
    mustRun("opusenc --quiet " + quote(mono) + " " + quote(dir.file("a.opus")));
    mustRun("opusenc --quiet " + quote(stereo) + " " + quote(dir.file("b.opus")));
    const std::string chain = dir.file("chain.opus");
    mustRun("cat " + quote(dir.file("a.opus")) + " " + quote(dir.file("b.opus")) + " > " +
            quote(chain));
    const std::string wav = dir.file("chain.wav");
    ASSERT_EQ(sxtest::convert(chain, wav, requestFor(SX_OUTPUT_WAV, 48000, 2)), 0);
    EXPECT_EQ(sxtest::ffprobe(wav, "stream=channels"), "2");
    EXPECT_EQ(ffmpegFrames(wav, 2), decodedFrames(dir.file("a.opus"), "opus", 1) +
                                        decodedFrames(dir.file("b.opus"), "opus", 2));
}

// Tags written into an opusenc file: a small list re-laces the comment page,
// a picture larger than a page lays the headers out on pages of their own
// and renumbers the rest. opusinfo passes the file, mutagen reads the tags
// and the picture, and the audio is unchanged.
TEST(OpusConversion, TagWritesKeepTheStream) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 48000, 2, 16, kSeconds);
    const std::string file = dir.file("tagged.opus");
    mustRun("opusenc --quiet " + quote(tone) + " " + quote(file));
    const std::string audio = mustRun("ffmpeg -v error -i " + quote(file) + " -f s16le - | md5sum");
    // A PNG of noise, larger than an Ogg page holds.
    const std::string png = dir.file("noise.png");
    mustRun(
        "head -c 120000 /dev/urandom | ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s 200x200 "
        "-i - -frames:v 1 " +
        quote(png));
    for (const bool withPicture : {false, true}) {
        SCOPED_TRACE(withPicture ? "with a large picture" : "a title only");
        const std::vector<uint8_t> picture =
            withPicture ? sxtest::readFile(png) : std::vector<uint8_t>();
        const size_t pictureSize = picture.size();
        if (withPicture) {
            ASSERT_GT(pictureSize, 255u * 255u);  // more than a page's body
        }
        const std::u16string title = u"Title";
        const std::u16string value = u"Long \u00e9t\u00e9";
        const std::u16string mime = u"image/png";
        const std::u16string empty;
        SXTag tag{title.c_str(), value.c_str()};
        SXTagPicture front{3, mime.c_str(), empty.c_str(), static_cast<uint32_t>(picture.size()),
                           picture.data()};
        SXTagList list{1, &tag, withPicture ? 1u : 0u, &front};
        const std::u16string name = sxtest::u16(file);
        ASSERT_EQ(SXWriteTagList(name.c_str(), &list, SX_TAGS_REPLACE), 0);
        const std::string info = mustRun("opusinfo " + quote(file) + " 2>&1");
        EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
        EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
        const std::string read = sxtest::runPython(
            "from mutagen.oggopus import OggOpus\nimport base64\nfrom mutagen.flac import "
            "Picture\nf = OggOpus(" +
            quote(file) +
            ")\nprint(f['TITLE'][0])\nfor v in f.get('METADATA_BLOCK_PICTURE', []):\n"
            "    p = Picture(base64.b64decode(v))\n    print(p.type, p.mime, len(p.data))\n");
        EXPECT_EQ(
            read,
            std::string("Long \xc3\xa9t\xc3\xa9\n") +
                (pictureSize == 0 ? "" : "3 image/png " + std::to_string(pictureSize) + "\n"));
        EXPECT_EQ(mustRun("ffmpeg -v error -i " + quote(file) + " -f s16le - | md5sum"), audio);
    }
}

// The bit rate (and without one the quality number) sets the size: each
// output is near its bit rate, and opusinfo reads the stream as sound.
TEST(OpusConversion, TheBitRateSetsTheSize) {
    TempDir dir;
    const std::string noise = dir.file("noise.wav");
    mustRun("sox -R -n -r 48000 -c 2 -b 16 " + quote(noise) + " synth 4 pinknoise vol 0.5");
    for (const uint32_t kbps : {32u, 64u, 128u, 256u}) {
        SCOPED_TRACE(std::to_string(kbps) + " kbit/s");
        const std::string out = dir.file("b" + std::to_string(kbps) + ".opus");
        Request r = requestFor(SX_OUTPUT_OPUS, 48000, 2);
        r.bitrate = kbps * 1000;
        ASSERT_EQ(sxtest::convert(noise, out, r), 0);
        const double measured = static_cast<double>(sxtest::fileSize(out)) * 8 / 4 / 1000;
        EXPECT_NEAR(measured, kbps, kbps * 0.15);
        mustRun("opusinfo " + quote(out) + " >/dev/null");
    }
    uint64_t previous = 0;
    for (const uint32_t quality : {0u, 4u, 9u}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const std::string out = dir.file("q" + std::to_string(quality) + ".opus");
        Request r = requestFor(SX_OUTPUT_OPUS, 48000, 2);
        r.avgBytesPerSec = quality;
        ASSERT_EQ(sxtest::convert(noise, out, r), 0);
        EXPECT_GT(sxtest::fileSize(out), previous * 5 / 4);
        previous = sxtest::fileSize(out);
    }
}

// Damaged Opus inputs: the conversion fails with the library's error for a
// damaged input, the tool says so naming the file, and no output (nor any
// temporary file) is left.
TEST(OpusConversion, ADamagedInputFailsAndLeavesNothing) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 48000, 2, 16, kSeconds);
    const std::string good = dir.file("good.opus");
    mustRun("opusenc --quiet " + quote(tone) + " " + quote(good));
    const std::vector<uint8_t> bytes = sxtest::readFile(good);
    std::vector<uint8_t> badHead = bytes;
    badHead[28 + 9] = 0;  // OpusHead's channel count
    std::vector<uint8_t> noise = bytes;
    for (size_t i = 4000; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
    }
    const struct {
        const char* name;
        std::vector<uint8_t> content;
    } cases[] = {
        {"cut in the header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60)},
        {"a head with no channels", badHead},
        {"noise after the first pages", noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const std::string in = work.file("damaged.opus");
        sxtest::writeFile(in, c.content);
        for (const Target& target : kTargets) {
            const std::string out = work.file(std::string("out.") + target.ext);
            EXPECT_EQ(sxtest::convert(in, out, requestFor(target.type, 48000, 2)), -1)
                << target.name;
            EXPECT_EQ(SXGetLastError(), SX_E_BAD_INPUT) << target.name;
        }
        int status = 0;
        const std::string said = sxtest::run(quote(sxtest::cliPath()) + " convert " + quote(in) +
                                                 " " + quote(work.file("tool.wav")) + " 2>&1",
                                             &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(said.find("damaged.opus: the input file is damaged"), std::string::npos) << said;
        EXPECT_EQ(sxtest::listDir(work.path()), std::vector<std::string>{"damaged.opus"});
    }
}

}  // namespace
