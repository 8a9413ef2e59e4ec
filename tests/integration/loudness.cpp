// sxconvert gain and convert --normalize, measured against loudgain and
// ffmpeg's ebur128 filter, with the tags read back by mutagen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tag_fixture.h"
#include "test_support.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::run;
using sxtest::TempDir;

std::string cli() {
    return quote(sxtest::cliPath());
}

// The kinds of material, as sox's channels and effects: noise shaped like
// music (pink, with a slow swell) and a steady 1 kHz sine, in stereo, and
// the sine in mono.
const std::map<std::string, std::string> kMaterial = {
    {"music", "-c 2 OUT synth 12 pinknoise tremolo 0.7 70 vol 0.4"},
    {"sine", "-c 2 OUT synth 8 sine 1000 vol 0.25"},
    {"mono", "-c 1 OUT synth 8 sine 1000 vol 0.25"},
};

// How an independent encoder makes each type from a WAV file; APE, which
// none of them writes, comes from the tool.
const std::map<std::string, std::string> kEncoders = {
    {"wav", "cp IN OUT"},
    {"mp3", "lame --quiet -b 192 IN OUT"},
    {"ogg", "oggenc -Q -q 5 -o OUT IN"},
    {"wma", "ffmpeg -v error -i IN -c:a wmav2 -b:a 192k OUT"},
    {"ape", cli() + " convert IN OUT --quiet"},
    {"m4a", "ffmpeg -v error -i IN -c:a aac -b:a 192k OUT"},
};

// A file of the material in the type, made once per test process.
std::string fixture(const std::string& material, const std::string& type, double gainDb = 0) {
    const TempDir& dir = sxtest::processFixtureDir();
    char name[96];
    std::snprintf(name, sizeof name, "loud_%s_%+.0f.%s", material.c_str(), gainDb, type.c_str());
    const std::string target = dir.file(name);
    if (sxtest::exists(target)) {
        return target;
    }
    const std::string wav = target + ".src.wav";
    mustRun(sxtest::fillInOut("sox -n -r 44100 -b 16 " + kMaterial.at(material), "", wav) +
            " gain " + std::to_string(gainDb));
    const std::string own = dir.file(std::string("part_") + name);
    mustRun(sxtest::fillInOut(kEncoders.at(type), wav, own));
    std::remove(wav.c_str());
    std::rename(own.c_str(), target.c_str());
    return target;
}

// A copy of a file in a folder of its own.
std::string copyInto(const TempDir& dir, const std::string& source, const std::string& name) {
    const std::string path = dir.file(name);
    sxtest::writeFile(path, sxtest::readFile(source));
    return path;
}

struct Reading {
    double lufs = NAN;
    double peak = NAN;  // linear
};

// loudgain's measurement of each file (it writes nothing): integrated
// loudness and true peak per file, and the album's last.
std::vector<Reading> loudgain(const std::vector<std::string>& files, bool album) {
    std::string command = "loudgain -q -O -s s";
    command += album ? " -a" : "";
    for (const std::string& f : files) {
        command += " " + quote(f);
    }
    std::istringstream lines(mustRun(command + " 2>/dev/null"));
    std::vector<Reading> out;
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) {
            cells.push_back(cell);
        }
        if (cells.size() >= 4) {
            out.push_back({std::stod(cells[1]), std::stod(cells[3])});
        }
    }
    return out;
}

// ffmpeg's ebur128 filter: the integrated loudness and the true peak (dBTP)
// after the last frame.
struct FfmpegReading {
    double lufs = NAN;
    double peakDb = NAN;
};
FfmpegReading ffmpegLoudness(const std::string& file) {
    const std::string out =
        mustRun("ffmpeg -nostats -v error -i " + quote(file) +
                " -af ebur128=peak=true:metadata=1,ametadata=print:file=- -f null - 2>/dev/null");
    FfmpegReading r;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto value = [&](const std::string& key) {
            return std::stod(line.substr(key.size()));
        };
        if (line.rfind("lavfi.r128.I=", 0) == 0) {
            r.lufs = value("lavfi.r128.I=");
        } else if (line.rfind("lavfi.r128.true_peak=", 0) == 0) {
            r.peakDb = 20 * std::log10(value("lavfi.r128.true_peak="));  // linear, of all channels
        }
    }
    return r;
}

// NAME=value lines of mutagen as a map of the first values.
std::map<std::string, std::string> mutagenMap(const std::string& file) {
    std::map<std::string, std::string> out;
    for (const std::string& line : sxtest::mutagenTags(file)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            out.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return out;
}

// "-6.54 dB" as a number; NAN for any other text.
double decibels(const std::string& text) {
    double v = NAN;
    char unit[8] = {};
    return std::sscanf(text.c_str(), "%lf %7s", &v, unit) == 2 && std::string(unit) == "dB" &&
                   text.find('.') == text.size() - 6
               ? v
               : NAN;
}

struct Case {
    std::string material;
    std::string type;
};

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.material + "_" + info.param.type;
}

const std::vector<Case> kCases = {
    {"music", "wav"}, {"music", "mp3"}, {"music", "ogg"}, {"music", "wma"}, {"music", "ape"},
    {"sine", "wav"},  {"sine", "mp3"},  {"sine", "ogg"},  {"sine", "wma"},  {"sine", "ape"},
    {"mono", "wav"},  {"mono", "ogg"},  {"music", "m4a"},
};

class TrackGain : public testing::TestWithParam<Case> {};

// The gain written agrees with an independent meter within 0.1 LU, and the
// file keeps its other tags. loudgain reads every type but Windows Media
// (it fails on ASF); ffmpeg's meter stands in there.
TEST_P(TrackGain, AgreesWithAnIndependentMeter) {
    const Case& c = GetParam();
    TempDir dir;
    const std::string file = copyInto(dir, fixture(c.material, c.type), "song." + c.type);
    mustRun(cli() + " tags " + quote(file) + " --set title=Kept");
    double lufs = NAN;
    double peak = NAN;
    if (c.type == "wma") {
        lufs = ffmpegLoudness(file).lufs;
        // The library keeps the first frame that FFmpeg's decoding drops,
        // whose onset peaks higher: the peak is loudgain's of its own
        // decoding (ffmpeg's true peak, of another interpolation, differs by
        // tenths of a dB on noise).
        const std::string decoded = dir.file("decoded.wav");
        mustRun(cli() + " convert " + quote(file) + " " + quote(decoded) + " --quiet");
        peak = loudgain({decoded}, false).at(0).peak;
    } else {
        const Reading r = loudgain({file}, false).at(0);
        lufs = r.lufs;
        peak = r.peak;
    }
    mustRun(cli() + " gain " + quote(file));

    std::map<std::string, std::string> tags = mutagenMap(file);
    ASSERT_TRUE(tags.count("REPLAYGAIN_TRACK_GAIN")) << file;
    ASSERT_TRUE(tags.count("REPLAYGAIN_TRACK_PEAK")) << file;
    const double gain = decibels(tags.at("REPLAYGAIN_TRACK_GAIN"));
    EXPECT_NEAR(gain, -18 - lufs, 0.1) << tags.at("REPLAYGAIN_TRACK_GAIN");
    EXPECT_NEAR(20 * std::log10(std::stod(tags.at("REPLAYGAIN_TRACK_PEAK"))), 20 * std::log10(peak),
                0.1);
    EXPECT_EQ(tags.count("REPLAYGAIN_ALBUM_GAIN"), 0u);
    EXPECT_EQ(tags["TITLE"], "Kept");
}

INSTANTIATE_TEST_SUITE_P(Types, TrackGain, testing::ValuesIn(kCases), caseName);

// --album: every file gets the album's gain (loudgain's, within 0.1 LU) and
// the highest peak, beside its own track values.
TEST(AlbumGain, AllFilesGetTheAlbumValues) {
    TempDir dir;
    const std::vector<std::string> files = {
        copyInto(dir, fixture("music", "ogg"), "1.ogg"),
        copyInto(dir, fixture("sine", "mp3", -9), "2.mp3"),
        copyInto(dir, fixture("music", "ape", -6), "3.ape"),
    };
    const std::vector<Reading> expected = loudgain(files, true);
    ASSERT_EQ(expected.size(), 4u);  // the tracks, then the album
    mustRun(cli() + " gain --album " + quote(files[0]) + " " + quote(files[1]) + " " +
            quote(files[2]));
    for (size_t i = 0; i < files.size(); ++i) {
        std::map<std::string, std::string> tags = mutagenMap(files[i]);
        EXPECT_NEAR(decibels(tags["REPLAYGAIN_TRACK_GAIN"]), -18 - expected[i].lufs, 0.1);
        EXPECT_NEAR(decibels(tags["REPLAYGAIN_ALBUM_GAIN"]), -18 - expected[3].lufs, 0.1)
            << files[i];
        EXPECT_NEAR(std::stod(tags["REPLAYGAIN_ALBUM_PEAK"]), expected[3].peak, 0.005);
    }
}

struct NormalizeCase {
    std::string material;
    double sourceGainDb;  // of the fixture
    std::string type;
    double target;
    bool peakBound;  // the limit, not the target, decides the gain
};

class Normalize : public testing::TestWithParam<NormalizeCase> {};

std::string normalizeName(const testing::TestParamInfo<NormalizeCase>& info) {
    return info.param.material + "_" + info.param.type + (info.param.peakBound ? "_limited" : "");
}

// The output measures at the target within 0.5 LU, or, where reaching it
// would pass the limit, lower; its true peak stays under -1 dBTP. The
// input's loudness tags, which no longer hold, are not copied; its other
// tags are.
TEST_P(Normalize, ReachesTheTargetWithoutPassingThePeakLimit) {
    const NormalizeCase& c = GetParam();
    TempDir dir;
    const std::string in = copyInto(dir, fixture(c.material, "wav", c.sourceGainDb), "in.wav");
    mustRun(cli() + " tags " + quote(in) + " --set title=Kept");
    mustRun(cli() + " gain --album --quiet " + quote(in));
    const std::string out = dir.file("out." + c.type);
    char target[16];
    std::snprintf(target, sizeof target, "%.0f", c.target);
    mustRun(cli() + " convert " + quote(in) + " " + quote(out) + " --quiet --normalize " + target);
    const FfmpegReading r = ffmpegLoudness(out);
    if (c.peakBound) {
        EXPECT_LT(r.lufs, c.target - 0.5);
        EXPECT_NEAR(r.peakDb, -1, 0.3);
    } else {
        EXPECT_NEAR(r.lufs, c.target, 0.5);
    }
    EXPECT_LE(r.peakDb, -1 + 0.1);
    std::map<std::string, std::string> tags = mutagenMap(out);
    EXPECT_EQ(tags["TITLE"], "Kept");
    EXPECT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN") + tags.count("REPLAYGAIN_ALBUM_PEAK"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Outputs, Normalize,
                         testing::Values(NormalizeCase{"music", -12, "wav", -18, false},
                                         NormalizeCase{"music", 6, "ogg", -18, false},
                                         NormalizeCase{"sine", -20, "mp3", -18, false},
                                         NormalizeCase{"music", -6, "ape", -23, false},
                                         NormalizeCase{"sine", 0, "wav", 0, true}),
                         normalizeName);

// A file that cannot be read is named with the reason and left as it was;
// with --album nothing is changed at all.
TEST(GainFailure, UnreadableFileIsNamedAndLeftUnchanged) {
    TempDir dir;
    const std::string bad = dir.file("bad.mp3");
    sxtest::writeFile(bad, std::string(4096, 'x'));
    const std::string good = copyInto(dir, fixture("sine", "ogg"), "good.ogg");
    const std::vector<uint8_t> goodBefore = sxtest::readFile(good);
    for (const char* album : {" --album", ""}) {
        int status = 0;
        const std::string err =
            run(cli() + " gain" + album + " " + quote(bad) + " " + quote(good) + " 2>&1 >/dev/null",
                &status);
        EXPECT_EQ(status, 3) << err;
        EXPECT_NE(err.find(bad + ": cannot measure its loudness: "), std::string::npos) << err;
        EXPECT_NE(err.find("left unchanged"), std::string::npos) << err;
        EXPECT_EQ(sxtest::readFile(bad), std::vector<uint8_t>(4096, 'x'));
        if (*album != '\0') {
            EXPECT_EQ(sxtest::readFile(good), goodBefore) << "album with a bad file";
        } else {
            EXPECT_TRUE(mutagenMap(good).count("REPLAYGAIN_TRACK_GAIN")) << "the readable one";
        }
    }
    int status = 0;
    const std::string err = run(cli() + " gain " + quote(dir.file("none.wav")) + " 2>&1", &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(err.find("none.wav: cannot measure its loudness: "), std::string::npos) << err;
}

}  // namespace
