// FLAC through SXConvertFile, checked with the reference tools (flac, metaflac)
// and ffmpeg: lossless pairs bit-exact both ways, every level, the widths,
// six channels, the seek table and MD5 signature, FLAC in Ogg, and a damaged
// input that fails and leaves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "sxconvert.h"
#include "tag_fixture.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

Request flacRequest(uint32_t level, uint16_t bits, uint16_t channels, uint32_t rate) {
    Request r;
    r.outputType = SX_OUTPUT_FLAC;
    r.avgBytesPerSec = level;
    r.bits = bits;
    r.channels = channels;
    r.rate = rate;
    return r;
}

// The samples of a WAVE file, after the reference decoder made it.
std::vector<uint8_t> flacDecoded(const TempDir& dir, const std::string& flac) {
    const std::string wav = dir.file("decoded.wav");
    mustRun("flac -s -d -f -o " + quote(wav) + " " + quote(flac) + " 2>&1");
    return sxtest::readWave(wav).data;
}

// A tone with noise in it, so that the levels have something to compress.
void makeMusic(const std::string& path, int rate, int channels, int bits, double seconds) {
    mustRun("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
            std::to_string(bits) + " " + quote(path) + " synth " + std::to_string(seconds) +
            " sine 220 sine 330 pinknoise sine 440 sine 550 sine 660 sine 770 gain -6 2>&1");
}

struct Lossless {
    int bits;
    int channels;
    int rate;
};

const Lossless kLossless[] = {
    {8, 1, 22050}, {16, 2, 44100}, {24, 2, 96000}, {32, 2, 48000}, {24, 6, 48000}, {16, 8, 44100},
};

class FlacLossless : public testing::TestWithParam<Lossless> {};

// WAV into FLAC and back, and FLAC made by the reference encoder into WAV:
// the same samples, and the output passes flac -t.
TEST_P(FlacLossless, WavIntoFlacAndBackIsBitExact) {
    const Lossless c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    makeMusic(wav, c.rate, c.channels, c.bits, 1.5);
    const std::vector<uint8_t> samples = sxtest::readWave(wav).data;

    const std::string ours = dir.file("ours.flac");
    const auto bits = static_cast<uint16_t>(c.bits);
    const auto channels = static_cast<uint16_t>(c.channels);
    ASSERT_EQ(sxtest::convert(wav, ours, flacRequest(5, bits, channels, c.rate)), 0);
    mustRun("flac -s -t " + quote(ours) + " 2>&1");
    EXPECT_EQ(sxtest::trimmed(mustRun("metaflac --show-bps --show-channels " + quote(ours))),
              std::to_string(c.bits) + "\n" + std::to_string(c.channels));
    EXPECT_EQ(flacDecoded(dir, ours), samples);

    Request back;
    back.bits = bits;
    back.channels = channels;
    back.rate = static_cast<uint32_t>(c.rate);
    ASSERT_EQ(sxtest::convert(ours, dir.file("back.wav"), back), 0);
    EXPECT_EQ(sxtest::readWave(dir.file("back.wav")).data, samples);

    const std::string theirs = dir.file("theirs.flac");
    mustRun("flac -s -8 -o " + quote(theirs) + " " + quote(wav) + " 2>&1");
    ASSERT_EQ(sxtest::convert(theirs, dir.file("theirs.wav"), back), 0);
    EXPECT_EQ(sxtest::readWave(dir.file("theirs.wav")).data, samples);
}

INSTANTIATE_TEST_SUITE_P(Table, FlacLossless, testing::ValuesIn(kLossless),
                         [](const testing::TestParamInfo<Lossless>& p) {
                             return std::to_string(p.param.bits) + "bits" +
                                    std::to_string(p.param.channels) + "ch";
                         });

// APE into FLAC and FLAC into APE keep every sample, at 16 and 24 bits.
TEST(FlacConversion, ApeAndFlacAreBitExactBothWays) {
    for (const uint16_t bits : {16, 24}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        TempDir dir;
        const std::string wav = dir.file("in.wav");
        makeMusic(wav, 44100, 2, bits, 1.0);
        const std::vector<uint8_t> samples = sxtest::readWave(wav).data;
        Request ape;
        ape.outputType = SX_OUTPUT_APE;
        ape.avgBytesPerSec = 2000;
        ape.bits = bits;

        ASSERT_EQ(sxtest::convert(wav, dir.file("in.ape"), ape), 0);
        ASSERT_EQ(sxtest::convert(dir.file("in.ape"), dir.file("out.flac"),
                                  flacRequest(5, bits, 2, 44100)),
                  0);
        EXPECT_EQ(flacDecoded(dir, dir.file("out.flac")), samples);

        mustRun("flac -s -5 -o " + quote(dir.file("in.flac")) + " " + quote(wav) + " 2>&1");
        ASSERT_EQ(sxtest::convert(dir.file("in.flac"), dir.file("out.ape"), ape), 0);
        const std::string raw = dir.file("ape.raw");
        mustRun("ffmpeg -v error -i " + quote(dir.file("out.ape")) + " -f s" +
                std::to_string(bits) + "le " + quote(raw));
        EXPECT_EQ(sxtest::readFile(raw), samples);
    }
}

// Each level gives the reference encoder's size at that level (the same
// libFLAC settings; only the metadata differs) and the same samples; higher
// levels are smaller.
TEST(FlacConversion, LevelsZeroToEight) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    makeMusic(wav, 44100, 2, 16, 3.0);
    const std::vector<uint8_t> samples = sxtest::readWave(wav).data;
    std::vector<uint64_t> audioBytes;
    for (uint32_t level = 0; level <= 8; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string ours = dir.file("l" + std::to_string(level) + ".flac");
        ASSERT_EQ(sxtest::convert(wav, ours, flacRequest(level, 16, 2, 44100)), 0);
        mustRun("flac -s -t " + quote(ours) + " 2>&1");
        EXPECT_EQ(flacDecoded(dir, ours), samples);
        const std::string theirs = dir.file("ref.flac");
        mustRun("flac -s -f --no-padding --no-seektable -" + std::to_string(level) + " -o " +
                quote(theirs) + " " + quote(wav) + " 2>&1");
        // Without the seek table (18 bytes a point) and padding.
        const std::string strip =
            "metaflac --remove --block-type=SEEKTABLE,PADDING,VORBIS_COMMENT "
            "--dont-use-padding ";
        const std::string copy = dir.file("stripped.flac");
        mustRun("cp " + quote(ours) + " " + quote(copy) + " && " + strip + quote(copy));
        mustRun(strip + quote(theirs));
        EXPECT_EQ(sxtest::fileSize(copy), sxtest::fileSize(theirs));
        audioBytes.push_back(sxtest::fileSize(copy));
    }
    EXPECT_LT(audioBytes[8], audioBytes[5]);
    EXPECT_LT(audioBytes[5], audioBytes[0]);
    Request bad = flacRequest(9, 16, 2, 44100);
    EXPECT_EQ(sxtest::convert(wav, dir.file("l9.flac"), bad), -1);
    EXPECT_FALSE(sxtest::exists(dir.file("l9.flac")));
}

// A seek point every 10 s, from the first frame; the MD5 signature is that
// of the samples.
TEST(FlacConversion, SeekTableAndMd5Signature) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    makeMusic(wav, 44100, 2, 16, 35.0);
    ASSERT_EQ(sxtest::convert(wav, dir.file("out.flac"), flacRequest(5, 16, 2, 44100)), 0);
    const std::string table =
        mustRun("metaflac --list --block-type=SEEKTABLE " + quote(dir.file("out.flac")));
    std::vector<std::string> points;
    size_t at = 0;
    while ((at = table.find("sample_number=", at)) != std::string::npos) {
        at += 14;
        points.push_back(table.substr(at, table.find(',', at) - at));
    }
    // Frames of 4096 samples: each point is the frame holding its 10 s mark.
    EXPECT_EQ(points, (std::vector<std::string>{"0", "438272", "880640", "1318912"}));
    mustRun("flac -s -t " + quote(dir.file("out.flac")) + " 2>&1");
    sxtest::writeFile(dir.file("pcm"), sxtest::readWave(wav).data);
    EXPECT_EQ(sxtest::trimmed(mustRun("metaflac --show-md5sum " + quote(dir.file("out.flac")))),
              mustRun("md5sum " + quote(dir.file("pcm"))).substr(0, 32));
    // ffmpeg seeks with it to the right sample.
    EXPECT_EQ(mustRun("ffmpeg -v error -ss 25 -i " + quote(dir.file("out.flac")) +
                      " -t 0.5 -f s16le - | md5sum"),
              mustRun("ffmpeg -v error -ss 25 -i " + quote(wav) + " -t 0.5 -f s16le - | md5sum"));
}

// Past 128 points of 10 s the points spread wider, all used.
TEST(FlacConversion, SeekTableOfALongStreamUsesEveryPoint) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    mustRun("sox -R -n -r 8000 -c 1 -b 16 " + quote(wav) + " synth 1800 sine 440 2>&1");
    ASSERT_EQ(sxtest::convert(wav, dir.file("out.flac"), flacRequest(0, 16, 1, 8000)), 0);
    const std::string table =
        mustRun("metaflac --list --block-type=SEEKTABLE " + quote(dir.file("out.flac")));
    EXPECT_NE(table.find("seek points: 128"), std::string::npos) << table;
    EXPECT_EQ(table.find("PLACEHOLDER"), std::string::npos) << table;
    mustRun("flac -s -t " + quote(dir.file("out.flac")) + " 2>&1");
}

// FLAC in Ogg is read as FLAC, with its comments, and its content shows it
// whatever its name.
TEST(FlacConversion, ReadsFlacInOgg) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    makeMusic(wav, 48000, 2, 24, 1.0);
    mustRun("flac -s --ogg -T TITLE=Tone -T ARTIST=Maker -o " + quote(dir.file("in.oga")) + " " +
            quote(wav) + " 2>&1");
    mustRun("cp " + quote(dir.file("in.oga")) + " " + quote(dir.file("in.flac")));
    Request back;
    back.bits = 24;
    back.rate = 48000;
    ASSERT_EQ(sxtest::convert(dir.file("in.flac"), dir.file("out.wav"), back), 0);
    EXPECT_EQ(sxtest::readWave(dir.file("out.wav")).data, sxtest::readWave(wav).data);
    Request tagged = back;
    tagged.outputType = SX_OUTPUT_APE;
    tagged.avgBytesPerSec = 2000;
    tagged.flags = CopyTags;
    ASSERT_EQ(sxtest::convert(dir.file("in.flac"), dir.file("out.ape"), tagged), 0);
    // The reference encoder keeps the extensible WAV's channel mask as a comment.
    EXPECT_EQ(sxtest::mutagenTags(dir.file("out.ape")),
              (std::vector<std::string>{"ARTIST=Maker", "TITLE=Tone",
                                        "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0003"}));
    for (const char* name : {"in.oga", "in.flac"}) {
        int32_t type = -1;
        ASSERT_EQ(SXDetectInputType(sxtest::u16(dir.file(name)).c_str(), &type), 0);
        EXPECT_EQ(type, SX_INPUT_FLAC) << name;
    }
}

// A damaged frame, a wrong signature, a cut file or no FLAC at all: the
// conversion fails, names the file and leaves no output.
TEST(FlacConversion, DamagedInputFailsAndLeavesNothing) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    makeMusic(wav, 44100, 2, 16, 2.0);
    mustRun("flac -s -5 -o " + quote(dir.file("good.flac")) + " " + quote(wav) + " 2>&1");
    const std::vector<uint8_t> good = sxtest::readFile(dir.file("good.flac"));
    struct Damage {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> frame = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 16; ++i) {
        frame[i] ^= 0x5A;
    }
    std::vector<uint8_t> md5 = good;
    md5[4 + 4 + 18] ^= 1;  // the signature's first byte in STREAMINFO
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 3));
    const std::vector<uint8_t> header(good.begin(), good.begin() + 20);
    for (const Damage& d : {Damage{"frame", frame}, Damage{"md5", md5}, Damage{"cut", cut},
                            Damage{"header", header}}) {
        SCOPED_TRACE(d.name);
        TempDir work;
        const std::string in = work.file("bad.flac");
        sxtest::writeFile(in, d.bytes);
        Request toWav;
        EXPECT_EQ(sxtest::convert(in, work.file("out.wav"), toWav), -1);
        EXPECT_EQ(sxtest::listDir(work.path()), std::vector<std::string>{"bad.flac"});
        int status = 0;
        const std::string said =
            sxtest::run(quote(sxtest::cliPath()) + " convert " + quote(in) + " " +
                            quote(work.file("out.wav")) + " --quiet 2>&1",
                        &status);
        EXPECT_NE(status, 0);
        EXPECT_NE(said.find(in), std::string::npos) << said;
        EXPECT_EQ(sxtest::listDir(work.path()), std::vector<std::string>{"bad.flac"}) << said;
    }
}

// The tool writes the input's width and level 5 unless told otherwise.
TEST(FlacConversion, ToolKeepsTheWidthAndTakesTheLevel) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    makeMusic(wav, 44100, 2, 24, 1.0);
    const std::string tool = quote(sxtest::cliPath());
    mustRun(tool + " convert " + quote(wav) + " " + quote(dir.file("a.flac")) + " --quiet");
    EXPECT_EQ(flacDecoded(dir, dir.file("a.flac")), sxtest::readWave(wav).data);
    mustRun(tool + " convert " + quote(wav) + " " + quote(dir.file("b.flac")) +
            " --level 0 --bits 16 --quiet");
    EXPECT_EQ(sxtest::trimmed(
                  mustRun("metaflac --show-bps --show-min-blocksize " + quote(dir.file("b.flac")))),
              "16\n1152");
    int status = 0;
    sxtest::run(tool + " convert " + quote(wav) + " " + quote(dir.file("c.flac")) +
                    " --level 9 --quiet 2>&1",
                &status);
    EXPECT_NE(status, 0);
}

}  // namespace
