// Tags carried across a conversion (CopyTags): for each input type, tagged
// by an independent tagger, converted into each output type, mutagen reads
// the same tags and the same cover from the output as from the input, and
// the output's audio is what the same conversion gives without CopyTags.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "conversion.h"
#include "sxconvert.h"
#include "tag_fixture.h"
#include "test_support.h"

namespace {

using Strings = std::vector<std::string>;

// The numbers go unchanged into a Request. Which one counts depends on the type: the MP3 row sets
// bitrate and leaves avgBytesPerSec at 0, while other rows do the reverse or leave both at 0.
struct Output {
    const char* ext;
    uint16_t type;
    uint32_t avgBytesPerSec;
    uint32_t bitrate;
};

// Combined with the nine inputs below, these nine outputs give 81 conversions, a type into itself
// among them.
const Output kOutputs[] = {
    {"ogg", SX_OUTPUT_OGG, 3, 0},   {"mp3", SX_OUTPUT_MP3, 0, 128}, {"ape", SX_OUTPUT_APE, 2000, 0},
    {"wav", SX_OUTPUT_WAV, 0, 0},   {"wma", SX_OUTPUT_WMA, 128, 0}, {"m4a", SX_OUTPUT_AAC, 128, 0},
    {"flac", SX_OUTPUT_FLAC, 5, 0}, {"aiff", SX_OUTPUT_AIFF, 0, 0}, {"opus", SX_OUTPUT_OPUS, 4, 0},
};
// Conversion inputs.
const char* const kInputs[] = {"ogg", "mp3", "wav", "wma", "ape", "m4a", "flac", "aiff", "opus"};

// The flags are a separate argument so that two requests for one output can differ in CopyTags
// alone; the comparison of the audio rests on that.
sxtest::Request requestFor(const Output& out, uint8_t flags) {
    sxtest::Request r;
    r.outputType = out.type;
    r.avgBytesPerSec = out.avgBytesPerSec;
    r.bitrate = out.bitrate;
    r.flags = flags;
    return r;
}

// The fixture's tags and cover as mutagen reads them.
Strings expectedTags() {
    Strings tags = sxtest::fixtureTags();
    const std::vector<uint8_t>& cover = sxtest::fixtureCover();
    sxtest::TempDir dir;
    sxtest::writeFile(dir.file("cover"), cover);
    const std::string md5 = sxtest::mustRun("md5sum " + sxtest::quote(dir.file("cover")));
    // The cover is described as type, MIME type, size and MD5, so one string comparison covers all
    // four. The first 32 characters of md5sum's output are the digest; the file name follows. The
    // entry goes last, where the compared lists have it.
    tags.push_back("PICTURE=3:image/png:" + std::to_string(cover.size()) + ":" + md5.substr(0, 32));
    return tags;
}

// GoogleTest finds this function through the namespace of Output. Without it, a failing parameter
// would be shown as the raw bytes of the struct.
void PrintTo(const Output& out, std::ostream* os) {
    *os << out.ext;
}

class TagRoundTrip : public testing::TestWithParam<std::tuple<const char*, Output>> {};

TEST_P(TagRoundTrip, OutputCarriesTheInputsTagsAndAudio) {
    const auto& [inExt, out] = GetParam();
    const std::string input = sxtest::taggedFixture(inExt);
    const Strings expected = expectedTags();
    // Checks the input before converting, so a fixture with wrong tags fails here and is not taken
    // for a fault of the conversion.
    ASSERT_EQ(sxtest::mutagenTags(input), expected) << "the fixture " << input;

    sxtest::TempDir dir;
    const std::string tagged = dir.file(std::string("tagged.") + out.ext);
    const std::string plain = dir.file(std::string("plain.") + out.ext);
    // The same input is converted twice, with and without CopyTags. The plain output is the
    // reference for the audio, so a lossy encoder does not disturb the comparison.
    ASSERT_EQ(sxtest::convert(input, tagged, requestFor(out, CopyTags)), 0);
    ASSERT_EQ(sxtest::convert(input, plain, requestFor(out, 0)), 0);
    // Ensures that the audio checksums below are not taken from two outputs with next to nothing
    // in them.
    ASSERT_GT(sxtest::fileSize(plain), 2000u);
    EXPECT_EQ(sxtest::mutagenTags(tagged), expected);
    EXPECT_EQ(sxtest::audioMd5(tagged), sxtest::audioMd5(plain));
    EXPECT_EQ(sxtest::listDir(dir.path()),
              (Strings{std::string("plain.") + out.ext, std::string("tagged.") + out.ext}));
}

INSTANTIATE_TEST_SUITE_P(Table, TagRoundTrip,
                         testing::Combine(testing::ValuesIn(kInputs), testing::ValuesIn(kOutputs)),
                         [](const auto& param) {
                             // Gives names such as ogg_to_mp3. GoogleTest wants them unique and
                             // made of letters, digits and underscores.
                             return std::string(std::get<0>(param.param)) + "_to_" +
                                    std::get<1>(param.param).ext;
                         });

// The tool's --from copies every tag and the cover of a Windows Media, APE or
// M4A file into a file of every type (cleared first), and back.
class TagsFrom : public testing::TestWithParam<const char*> {};

TEST_P(TagsFrom, CopiesEveryTagIntoEveryType) {
    const std::string source = sxtest::taggedFixture(GetParam());
    const Strings expected = expectedTags();
    ASSERT_EQ(sxtest::mutagenTags(source), expected);
    sxtest::TempDir dir;
    const std::string tool = sxtest::quote(sxtest::cliPath());
    for (const char* ext : {"ogg", "mp3", "ape", "wav", "wma", "m4a", "aiff"}) {
        const std::string target = dir.file(std::string("copy.") + ext);
        // Works on a copy, since the tagged fixture is read by other tests too.
        sxtest::writeFile(target, sxtest::readFile(sxtest::taggedFixture(ext)));
        // Taken before the tags are cleared, so the comparison at the end covers both the clearing
        // and the copying.
        const std::string audio = sxtest::audioMd5(target);
        sxtest::mustRun(tool + " tags " + sxtest::quote(target) + " --clear");
        // The target's fixture is held to the same tags as the source, so without this check a
        // --clear and a --from that both did nothing would pass.
        EXPECT_EQ(sxtest::mutagenTags(target), Strings{}) << ext;
        sxtest::mustRun(tool + " tags " + sxtest::quote(target) + " --from " +
                        sxtest::quote(source));
        EXPECT_EQ(sxtest::mutagenTags(target), expected) << ext;
        EXPECT_EQ(sxtest::audioMd5(target), audio) << ext;
    }
    EXPECT_EQ(sxtest::listDir(dir.path()), (Strings{"copy.aiff", "copy.ape", "copy.m4a", "copy.mp3",
                                                    "copy.ogg", "copy.wav", "copy.wma"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, TagsFrom, testing::Values("wma", "ape", "m4a"),
                         [](const auto& param) { return std::string(param.param); });

TEST(TagRoundTrip, UntaggedInputGivesUntaggedOutput) {
    sxtest::TempDir dir;
    const std::string wav = dir.file("plain.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 0.5);
    for (const Output& out : kOutputs) {
        const std::string target = dir.file(std::string("out.") + out.ext);
        // CopyTags is set although the input has no tags: that must still succeed, and the output
        // must not gain entries of its own, such as an encoder name.
        ASSERT_EQ(sxtest::convert(wav, target, requestFor(out, CopyTags)), 0) << out.ext;
        EXPECT_EQ(sxtest::mutagenTags(target), Strings{}) << out.ext;
    }
}

}  // namespace
