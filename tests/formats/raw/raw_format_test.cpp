// The library built with the throwaway raw PCM format (raw_format.cpp and its
// line in the list of formats, nothing else): SXConvertFile, the tool and the
// Python package convert into it and out of it by its name, and the list of
// formats holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "conversion.h"
#include "sxconvert.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::quote;

constexpr uint16_t kRawOutput = 0x7270;

sxtest::Request rawRequest(uint16_t type) {
    sxtest::Request request;
    request.outputType = type;
    return request;
}

TEST(RawFormat, IsInTheListOfFormats) {
    bool found = false;
    SXFormatInfo info{};
    info.structSize = sizeof info;
    for (int32_t i = 0; SXGetFormatInfo(i, &info) == 0; ++i) {
        if (std::u16string(info.name) == u"pcm") {
            found = true;
            EXPECT_EQ(std::u16string(info.suffixes), u"pcm");
            EXPECT_EQ(info.inputType, 100);
            EXPECT_EQ(info.outputType, kRawOutput);
            EXPECT_EQ(info.tagFields, SX_TAGS_NONE);
        }
    }
    EXPECT_TRUE(found);
}

// The tone's samples go into the .pcm file as they are, and back into WAV.
TEST(RawFormat, ConvertsToAndFromItThroughTheLibraryTheToolAndPython) {
    sxtest::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 0.5);
    const std::vector<uint8_t> samples = sxtest::readWave(tone).data;
    ASSERT_FALSE(samples.empty());

    ASSERT_EQ(sxtest::convert(tone, dir.file("lib.pcm"), rawRequest(kRawOutput)), 0);
    EXPECT_EQ(sxtest::readFile(dir.file("lib.pcm")), samples);
    ASSERT_EQ(sxtest::convert(dir.file("lib.pcm"), dir.file("lib.wav"), rawRequest(SX_OUTPUT_WAV)),
              0);
    EXPECT_EQ(sxtest::readWave(dir.file("lib.wav")).data, samples);

    // The build's tool and package, given this library.
    const std::string libDir = SX_RAW_LIB_DIR;
    const std::string tool = "LD_LIBRARY_PATH=" + quote(libDir) + " " +
                             quote(std::string(SX_BUILD_DIR) + "/bin/sxconvert");
    sxtest::mustRun(tool + " convert " + quote(tone) + " " + quote(dir.file("tool.pcm")) +
                    " --quiet");
    EXPECT_EQ(sxtest::readFile(dir.file("tool.pcm")), samples);
    sxtest::mustRun(tool + " convert " + quote(dir.file("tool.pcm")) + " " +
                    quote(dir.file("tool.wav")) + " --quiet");
    EXPECT_EQ(sxtest::readWave(dir.file("tool.wav")).data, samples);

#ifndef SX_SANITIZED  // a sanitizer build's library cannot load into Python
    sxtest::mustRun("PYTHONPATH=" + quote(std::string(SX_SOURCE_DIR) + "/python") +
                    " SXCONVERT_LIBRARY=" + quote(libDir + "/libsxconvert.so") + " " +
                    std::string(SX_PYTHON) + " -W error -c " +
                    quote("import sys, sxconvert\n"
                          "sxconvert.convert(sys.argv[1], sys.argv[2])\n"
                          "sxconvert.convert(sys.argv[2], sys.argv[3])\n") +
                    " " + quote(tone) + " " + quote(dir.file("py.pcm")) + " " +
                    quote(dir.file("py.wav")));
    EXPECT_EQ(sxtest::readFile(dir.file("py.pcm")), samples);
    EXPECT_EQ(sxtest::readWave(dir.file("py.wav")).data, samples);
#endif
}

}  // namespace
