// SXGetFormatInfo: the list of formats, and that every suffix it gives is
// converted to, read, described and tagged as its format, while a name of no
// format is refused alike by conversion and by the tag calls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversion.h"
#include "media_probe.h"
#include "sxconvert.h"
#include "test_support.h"

namespace {

using sxtest::quote;

constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);

std::string narrow(const SXCHAR* text) {
    std::string out;
    for (; *text != 0; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

struct Format {
    std::string name;
    std::vector<std::string> suffixes;
    SXFormatInfo info;
};

std::vector<Format> formats() {
    std::vector<Format> list;
    for (int32_t i = 0;; ++i) {
        SXFormatInfo info{};
        info.structSize = sizeof info;
        if (SXGetFormatInfo(i, &info) != 0) {
            EXPECT_EQ(SXGetLastError(), SX_E_NO_MORE_FORMATS);
            break;
        }
        EXPECT_EQ(info.structSize, sizeof info);
        Format f{narrow(info.name), {}, info};
        std::istringstream words(narrow(info.suffixes));
        for (std::string s; words >> s;) {
            f.suffixes.push_back(s);
        }
        list.push_back(f);
    }
    return list;
}

TEST(FormatList, EveryTypeCodeOnceWithItsOwnSuffixes) {
    const std::vector<Format> list = formats();
    std::multiset<int32_t> inputs;
    std::multiset<int32_t> outputs;
    std::set<std::string> suffixes;
    for (const Format& f : list) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(f.name.empty());
        EXPECT_NE(narrow(f.info.title), "");
        if (f.info.inputType != SX_INPUT_UNKNOWN) {
            inputs.insert(f.info.inputType);
        }
        for (int32_t code : {f.info.outputType, f.info.floatOutputType}) {
            if (code >= 0) {
                outputs.insert(code);
            }
        }
        for (const std::string& s : f.suffixes) {
            EXPECT_TRUE(suffixes.insert(s).second) << s << " names two formats";
        }
        // A format with files has a suffix; playback has none.
        EXPECT_EQ(f.suffixes.empty(), f.info.outputType == SX_OUTPUT_PLAYBACK);
    }
    EXPECT_EQ(inputs, (std::multiset<int32_t>{SX_INPUT_WAV, SX_INPUT_MP3, SX_INPUT_WMA,
                                              SX_INPUT_OGG, SX_INPUT_APE, SX_INPUT_FLAC,
                                              SX_INPUT_AAC, SX_INPUT_AIFF, SX_INPUT_OPUS}));
    EXPECT_EQ(outputs, (std::multiset<int32_t>{
                           SX_OUTPUT_WMA, SX_OUTPUT_WAV, SX_OUTPUT_WAV_FLOAT, SX_OUTPUT_PLAYBACK,
                           SX_OUTPUT_APE, SX_OUTPUT_MP3, SX_OUTPUT_OGG, SX_OUTPUT_FLAC,
                           SX_OUTPUT_AAC, SX_OUTPUT_AIFF, SX_OUTPUT_AIFF_FLOAT, SX_OUTPUT_OPUS}));
    for (const char* s : {"wav", "mp3", "wma", "asf", "wmv", "ogg", "oga", "ape", "flac", "m4a",
                          "mp4", "aiff", "aif", "aifc", "opus"}) {
        EXPECT_EQ(suffixes.count(s), 1u) << s;
    }
}

TEST(FormatList, RefusesWhatIsNotInIt) {
    SXFormatInfo info{};
    info.structSize = sizeof info;
    EXPECT_EQ(SXGetFormatInfo(-1, &info), -1);
    EXPECT_EQ(SXGetLastError(), SX_E_NO_MORE_FORMATS);
    EXPECT_EQ(SXGetFormatInfo(0, nullptr), -1);
    EXPECT_EQ(SXGetLastError(), kInvalidArg);
    ;
    info.structSize = 3;
    EXPECT_EQ(SXGetFormatInfo(0, &info), -1);
    EXPECT_EQ(SXGetLastError(), kInvalidArg);
    ;
}

// A caller with a shorter record gets its fields and no byte past them.
TEST(FormatList, WritesNoBytePastTheCallersRecord) {
    const size_t known = offsetof(SXFormatInfo, inputType) + sizeof(int32_t);
    std::vector<uint8_t> record(sizeof(SXFormatInfo), 0xAB);
    const uint32_t size = static_cast<uint32_t>(known);
    std::memcpy(record.data(), &size, sizeof size);
    ASSERT_EQ(SXGetFormatInfo(0, reinterpret_cast<SXFormatInfo*>(record.data())), 0);
    SXFormatInfo info;
    std::memcpy(&info, record.data(), sizeof info);
    EXPECT_EQ(info.structSize, size);
    EXPECT_NE(info.name[0], 0);
    for (size_t i = known; i < record.size(); ++i) {
        EXPECT_EQ(record[i], 0xAB) << i;
    }
}

// Each suffix of each format: a WAV tone converted into it (by SXConvertFile,
// and by the tool, which takes the type from the suffix) reads back as its
// input type with the format's rate (Opus decodes at 48000 Hz), and takes
// and gives back a title when the format holds tags; a name with no suffix
// of the list is refused by conversion, description, the tag calls and the
// tool alike.
TEST(FormatList, EverySuffixConvertsDescribesAndTagsAsItsFormat) {
    sxtest::TempDir dir;
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 0.5);
    const std::string tool = quote(std::string(SX_BUILD_DIR) + "/bin/sxconvert");
    const SXCHAR title[] = {'T', 'i', 't', 'l', 'e', 0};
    const SXCHAR value[] = {'o', 'n', 'e', 0};
    for (const Format& f : formats()) {
        for (const std::string& suffix : f.suffixes) {
            SCOPED_TRACE(f.name + " ." + suffix);
            const std::string out = dir.file("out." + suffix);
            ASSERT_EQ(sxtest::convert(tone, out,
                                      sxtest::requestFor(static_cast<uint16_t>(f.info.outputType))),
                      0);
            const std::u16string name = sxtest::u16(out);
            SXInputInfo input{};
            input.structSize = sizeof input;
            ASSERT_EQ(SXGetInputInfo(name.c_str(), &input), 0);
            EXPECT_EQ(input.inputType, f.info.inputType);
            EXPECT_EQ(input.sampleRate, f.info.outputType == SX_OUTPUT_OPUS ? 48000u : 44100u);
            const std::string back = dir.file("back." + suffix + ".wav");
            EXPECT_EQ(sxtest::convert(out, back, sxtest::requestFor(SX_OUTPUT_WAV)), 0);
            const std::string byTool = dir.file("tool." + suffix);
            sxtest::mustRun(tool + " convert " + quote(tone) + " " + quote(byTool) + " --quiet");
            SXInputInfo made{};
            made.structSize = sizeof made;
            const std::u16string toolName = sxtest::u16(byTool);
            ASSERT_EQ(SXGetInputInfo(toolName.c_str(), &made), 0);
            EXPECT_EQ(made.inputType, f.info.inputType);

            SXTag tag{title, value};
            SXTagList list{1, &tag, 0, nullptr};
            EXPECT_EQ(SXWriteTagList(name.c_str(), &list, SX_TAGS_MERGE) == 0,
                      f.info.tagFields != SX_TAGS_NONE);
            SXTagList* read = nullptr;
            ASSERT_EQ(SXReadTagList(name.c_str(), &read), 0);
            ASSERT_EQ(read->count, 1u);
            EXPECT_EQ(std::u16string(read->tags[0].value), u"one");
            SXFreeTagList(read);
        }
    }
    // The same WAV under a name of no format.
    for (const char* other : {"x.wave", "x.wv", "x.wav.txt"}) {
        SCOPED_TRACE(other);
        const std::string path = dir.file(other);
        std::filesystem::copy_file(tone, path);
        const std::u16string name = sxtest::u16(path);
        EXPECT_EQ(sxtest::convert(path, dir.file("y.wav"), sxtest::requestFor(SX_OUTPUT_WAV)), -1);
        EXPECT_EQ(SXGetLastError(), SX_E_UNSUPPORTED_INPUT);
        SXInputInfo input{};
        input.structSize = sizeof input;
        EXPECT_EQ(SXGetInputInfo(name.c_str(), &input), -1);
        SXTagList* read = nullptr;
        EXPECT_EQ(SXReadTagList(name.c_str(), &read), SX_E_UNSUPPORTED_INPUT);
        int status = 0;
        sxtest::run(tool + " convert " + quote(tone) + " " + quote(path + ".out." + other) +
                        " --quiet 2>/dev/null",
                    &status);
        EXPECT_NE(status, 0);
    }
}

}  // namespace
