// Inputs a conversion refuses before it writes anything: rates outside 1000
// to 768000 Hz, and APE headers that claim more audio than the file can
// hold (reproducers found by fuzzing the exports, in tests/fixtures/fuzz).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "sxconvert.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::quote;
using sxtest::TempDir;

std::string fixture(const std::string& name) {
    return sxtest::sourceDir() + "/tests/fixtures/fuzz/" + name;
}

int32_t describe(const std::string& path) {
    const std::u16string name = sxtest::u16(path);
    SXInputInfo info{};
    info.structSize = sizeof info;
    return SXGetInputInfo(name.c_str(), &info) == 0 ? 0 : SXGetLastError();
}

// Whether SXConvertFile of in to a 44.1 kHz WAV file gives code (0: it
// succeeds), run in a child whose files cannot grow past 1 MB.
bool convertsWith(const std::string& in, const std::string& out, int32_t code) {
    return sxtest::withFileLimit(1 << 20, [&] {
               const int32_t result = sxtest::convert(in, out, sxtest::Request{});
               return (code == 0 ? result == 0 : result == -1 && SXGetLastError() == code) ? 0 : 1;
           }) == 0;
}

// A copy of an APE file made by the tool from a tone, with its header's
// sample rate replaced.
std::string apeAtRate(const TempDir& dir, const std::string& name, uint32_t rate) {
    const std::string wav = dir.file(name + ".src.wav");
    sxtest::makeTone(wav, 8000, 1, 16, 0.2);
    const std::string ape = dir.file(name);
    sxtest::mustRun(quote(sxtest::cliPath()) + " ape-encode " + quote(wav) + " " + quote(ape) +
                    " 2>&1 && rm " + quote(wav));
    std::vector<uint8_t> bytes = sxtest::readFile(ape);
    putLe32(bytes.data() + 52 + 20, rate);  // after the 52-byte descriptor
    sxtest::writeFile(ape, bytes);
    return ape;
}

TEST(InputLimits, RatesOutsideTheRangeAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const auto tone = [&](const std::string& name, int rate) {
        const std::string path = dir.file(name);
        sxtest::mustRun("sox -n -r " + std::to_string(rate) + " -c 1 -b 16 " + quote(path) +
                        " synth 0.05 sine 200 gain -6 2>&1");
        return path;
    };
    const struct {
        std::string input;
        int32_t code;
    } cases[] = {
        {tone("999.wav", 999), SX_E_UNSUPPORTED_RATE},
        {tone("768001.wav", 768001), SX_E_UNSUPPORTED_RATE},
        {apeAtRate(dir, "5.ape", 5), SX_E_UNSUPPORTED_RATE},
        {apeAtRate(dir, "900000.ape", 900000), SX_E_UNSUPPORTED_RATE},
        {tone("1000.wav", 1000), 0},
        {tone("768000.wav", 768000), 0},
        {apeAtRate(dir, "1000.ape", 1000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(describe(c.input), c.code);
        const std::string out = dir.file("out.wav");
        EXPECT_TRUE(convertsWith(c.input, out, c.code));
        EXPECT_EQ(sxtest::exists(out), c.code == 0);
        // Nothing else is left in the folder: no temporary file.
        std::vector<std::string> left = sxtest::listDir(dir.path());
        std::erase(left, "out.wav");
        EXPECT_EQ(left.size(), std::size(cases));
        sxtest::run("rm -f " + quote(out));
    }
    // The tool says why.
    int status = 0;
    const std::string said =
        sxtest::run(quote(sxtest::cliPath()) + " convert " + quote(cases[0].input) + " " +
                        quote(dir.file("tool.wav")) + " 2>&1",
                    &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(
        said.find("999.wav: the input's sample rate is outside the supported 1000 to 768000 Hz"),
        std::string::npos)
        << said;
}

// APE files of about 100 bytes whose headers claim hours of audio at a few Hz
// (one wrote 3.2 GB): more blocks per frame than an encoder writes, or a last
// frame longer than the others. The last one also claims 2116898 Hz.
TEST(InputLimits, ApeHeadersClaimingMoreThanTheFileHoldsAreDamaged) {
    TempDir dir;
    for (const char* name : {"huge-duration-1.ape", "huge-duration-2.ape", "huge-duration-3.ape",
                             "downsample-null-offset.ape"}) {
        SCOPED_TRACE(name);
        const std::string in = dir.file(name);
        sxtest::writeFile(in, sxtest::readFile(fixture(name)));
        EXPECT_EQ(describe(in), SX_E_BAD_INPUT);
        const std::string out = dir.file("out.wav");
        EXPECT_TRUE(convertsWith(in, out, SX_E_BAD_INPUT));
        EXPECT_FALSE(sxtest::exists(out));
        EXPECT_EQ(sxtest::readFile(in), sxtest::readFile(fixture(name)));
    }
    EXPECT_EQ(sxtest::listDir(dir.path()).size(), 4u);
}

// A WAV data chunk that claims more than the file holds is read as far as
// the file goes: the duration and the output are the bytes that are there.
TEST(InputLimits, AWavDataSizeIsBoundByTheFile) {
    TempDir dir;
    const std::string in = dir.file("claims.wav");
    sxtest::makeTone(in, 8000, 1, 16, 0.25);
    std::vector<uint8_t> bytes = sxtest::readFile(in);
    ASSERT_EQ(bytes.size(), 44u + 4000);
    putLe32(bytes.data() + 40, 0x7FFFFFF0u);
    sxtest::writeFile(in, bytes);
    const std::u16string name = sxtest::u16(in);
    SXInputInfo info{};
    info.structSize = sizeof info;
    ASSERT_EQ(SXGetInputInfo(name.c_str(), &info), 0);
    EXPECT_EQ(info.durationMs, 250u);
    sxtest::Request same;
    same.rate = 8000;
    same.channels = 1;
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(sxtest::convert(in, out, same), 0);
    EXPECT_EQ(sxtest::fileSize(out), 44u + 4000);
}

}  // namespace
