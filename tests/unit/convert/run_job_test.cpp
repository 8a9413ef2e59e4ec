// The dispatcher: input detection and every chain rule, on a registry of
// recording test stages.
#include "convert/run_job.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_stages.h"
#include "test_support.h"

namespace {

using teststages::OpenRecord;
using teststages::script;

// Compares the formats field by field and, on a mismatch, adds a test failure that prints both,
// first the actual value and then the expected one. Because it reports by itself, it cannot be
// used to check that two formats differ.
bool sameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    const bool same = a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
                      a.nSamplesPerSec == b.nSamplesPerSec &&
                      a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
                      a.wBitsPerSample == b.wBitsPerSample && a.cbSize == b.cbSize;
    if (!same) {
        ADD_FAILURE() << "format " << a.wFormatTag << "/" << a.nChannels << "/" << a.nSamplesPerSec
                      << "/" << a.nAvgBytesPerSec << "/" << a.nBlockAlign << "/" << a.wBitsPerSample
                      << "/" << a.cbSize << ", expected " << b.wFormatTag << "/" << b.nChannels
                      << "/" << b.nSamplesPerSec << "/" << b.nAvgBytesPerSec << "/" << b.nBlockAlign
                      << "/" << b.wBitsPerSample << "/" << b.cbSize;
    }
    return same;
}

// Builds a consistent PCM format, with block align and byte rate derived from the other fields.
// For 44100 Hz, 2 channels and 16 bits, align is 2 * 16 / 8 = 4 and the byte rate 4 * 44100 =
// 176400.
WAVEFORMATEX pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
    const auto align = static_cast<uint16_t>(channels * bits / 8);
    return WAVEFORMATEX{1, channels, rate, align * rate, align, bits, 0};
}

// Reads a recorded byte block back as a format. A block shorter than the structure gives an
// all-zero format, which then fails the comparison instead of being read past its end; bytes after
// the structure are ignored.
WAVEFORMATEX bytesAsFormat(const std::vector<uint8_t>& bytes) {
    WAVEFORMATEX f{};
    if (bytes.size() >= sizeof f) {
        std::memcpy(&f, bytes.data(), sizeof f);
    }
    return f;
}

// The index is the input type's number, and entry 0 is a suffix that is not recognised. The
// argument must lie in 0 to 5, since it goes straight into the table.
const char* extensionOf(int type) {
    static const char* const kNames[] = {"txt", "wav", "mp3", "wma", "ogg", "ape"};
    return kNames[type];
}

// Uses the same numbering as extensionOf(), so both tables must change together. The strings have
// to match the roles that the test stages record when they open.
const char* sourceRole(int type) {
    static const char* const kRoles[] = {"",           "wav-source", "mp3-source",
                                         "wma-source", "ogg-source", "ape-source"};
    return kRoles[type];
}

// Maps an output type to the role its last stage records. The role "wav" also turns up in chains
// to other formats, because the WAV output's stage serves there as the converter.
const char* outputRole(uint16_t type) {
    switch (type) {
        case SX_OUTPUT_WMA:
            return "wma";
        case SX_OUTPUT_WAV:
            return "wav";
        case SX_OUTPUT_PLAYBACK:
            return "play";
        case SX_OUTPUT_APE:
            return "ape";
        case SX_OUTPUT_MP3:
            return "mp3";
        // Takes SX_OUTPUT_OGG and any other number, so the result identifies an output only for
        // the supported types.
        default:
            return "ogg";
    }
}

class RunJobTest : public ::testing::Test {
  protected:
    // gtest runs this before each test, and the table-driven tests call it again for each case, so
    // that records and request start afresh. The job and the registry are not rebuilt here and
    // carry over between the cases of one test.
    void SetUp() override {
        teststages::resetScript();
        script().job = &job;
        // The converter's size differs from the writers' on purpose of checking: a recorded 2048
        // shows that a stage was told about the "wav" stage, and 4608 that it was told about one
        // of the others.
        script().blockSize = {{"wma", 4608}, {"ape", 4608},  {"ogg", 4608},
                              {"mp3", 4608}, {"play", 4608}, {"wav", 2048}};
        output = sxtest::u16(dir.file("out.tmp"));
        params = ConvertParams{};
        // The request holds only a pointer into the member string, so the string must stay
        // unchanged while a run uses it.
        params.outputName = output.c_str();
        // No source in the converter tests has this rate, so a 48000 in a recorded format can only
        // have come from the request.
        params.format.nSamplesPerSec = 48000;
        params.format.nChannels = 1;
        params.mp3TrailingBytes = 128;
        params.bitrate = 192;
        params.flags = HighQualityResample | DiscardCancelled;
    }

    // Overwrites the input name and the output type in the request, then runs the job on it. Other
    // request fields must be set before the call, and RunJob() gets the member itself, so a change
    // it makes is visible in params afterwards.
    int32_t run(const std::string& inputName, uint16_t outputType) {
        input = sxtest::u16(inputName);
        params.inputName = input.c_str();
        params.format.outputType = outputType;
        return RunJob(job, params, registry);
    }

    // Finds the first stage opened under a role, or null if there was none. The pointer leads into
    // the script's own list, so it should be used before another run or reset changes that list.
    const OpenRecord* opened(const std::string& role) const {
        for (const OpenRecord& r : script().opens) {
            if (r.role == role) {
                return &r;
            }
        }
        return nullptr;
    }

    // Lists the roles in the order of their open calls. Comparing the whole list also catches a
    // stage that is missing or was opened twice.
    std::vector<std::string> openOrder() const {
        std::vector<std::string> roles;
        for (const OpenRecord& r : script().opens) {
            roles.push_back(r.role);
        }
        return roles;
    }

    sxtest::TempDir dir;
    ConversionJob job;
    // Each test has its own fixture object, so a test may replace this registry without affecting
    // the others.
    TypeRegistry registry = teststages::testRegistry();
    std::u16string input;
    std::u16string output;
    ConvertParams params{};
};

// By the formats' suffixes, which end the name in any case, with no dot needed.
TEST(DetectInputType, TheSuffixEndsTheNameWithoutCase) {
    // Near misses matter as much as hits here: "av" is shorter than the suffix, "a.wave" only
    // contains it, "a.mp3 " has a space after it, and "dir.wav/x" has it in the folder part.
    const std::pair<const char*, InputType> cases[] = {
        {"a.wav", kInputWav},      {"SONG.WAV", kInputWav},      {"mywav", kInputWav},
        {"wav", kInputWav},        {"song.MP3", kInputMp3},      {"x.Wma", kInputWma},
        {"t.ogg", kInputOgg},      {"t.APE", kInputApe},         {"notes.txt", kInputUnknown},
        {"a.flac", kInputUnknown}, {"av", kInputUnknown},        {"", kInputUnknown},
        {"a.mp3 ", kInputUnknown}, {"dir.wav/x", kInputUnknown}, {"b.oga", kInputOgg},
        {"c.ASF", kInputWma},      {"v.wmv", kInputWma},         {"a.wave", kInputUnknown},
    };
    const TypeRegistry registry = teststages::testRegistry();
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(DetectInputType(DualString(name), registry), type) << name;
    }
}

// Every pair whose output is not WAV and not playback: output in slot 0, the
// converter in slot 1, the source in slot 2, opened in that order.
TEST_F(RunJobTest, ConverterChains) {
    // The PCM each source is expected to deliver, indexed by input type, with entry 0 as filler.
    // The values follow from the probes below: MPEG mode 3 becomes one channel, the Ogg stream's
    // zero count becomes two, and a missing sample size becomes 16 bits.
    const WAVEFORMATEX sources[] = {{},
                                    pcm(22050, 1, 8),
                                    pcm(32000, 1, 16),
                                    pcm(44100, 2, 16),
                                    pcm(44100, 2, 16),
                                    pcm(11025, 1, 16)};
    const uint16_t outputs[] = {SX_OUTPUT_WMA, SX_OUTPUT_APE, SX_OUTPUT_OGG, SX_OUTPUT_MP3};
    for (int in = 1; in <= 5; ++in) {
        for (uint16_t out : outputs) {
            SCOPED_TRACE(std::string(extensionOf(in)) + " to " + outputRole(out));
            // Clears the records of the previous pair, so that opens[0] to opens[2] belong to this
            // one.
            SetUp();
            // The probes: 8-bit mono PCM in the WAV file, a mono MPEG stream
            // (mode 3), an Ogg stream with a zero channel count.
            script().probe[1] = pcm(22050, 1, 8);
            script().probe[2] = WAVEFORMATEX{0x50, 3, 32000, 16000, 0, 0, 0};
            script().probe[3] = WAVEFORMATEX{0, 2, 44100, 0, 0, 0, 0};
            script().probe[4] = WAVEFORMATEX{0x674F, 0, 44100, 128000, 0, 0, 0};
            script().probe[5] = WAVEFORMATEX{7, 1, 11025, 500, 0, 0, 0};
            const std::string inputName = std::string("in.") + extensionOf(in);
            ASSERT_EQ(run(inputName, out), 0);
            const std::string writerRole = outputRole(out);
            // The source has to come last because a source's open runs the whole read loop, so the
            // stages behind it must already be open. The assertion also guards the indexing of the
            // three records below.
            ASSERT_EQ(openOrder(), (std::vector<std::string>{writerRole, "wav", sourceRole(in)}));
            const OpenRecord& writer = script().opens[0];
            const OpenRecord& converter = script().opens[1];
            const OpenRecord& source = script().opens[2];
            EXPECT_EQ(writer.slot, 0);
            EXPECT_EQ(converter.slot, 1);
            EXPECT_EQ(source.slot, 2);
            EXPECT_EQ(source.currentSlot, 2);

            // Request: 48 kHz, nChannels 1 (a mode for MP3: two channels).
            const WAVEFORMATEX target = pcm(48000, out == SX_OUTPUT_MP3 ? 2 : 1, 16);
            // The request sets no sample size, and the chain then works with 16 bits.
            EXPECT_TRUE(sameFormat(writer.inputFormat, target));
            // Compares addresses, not contents. The MP3 writer gets a separate encoder record,
            // while the other writers get a pointer to the request's own format.
            if (out == SX_OUTPUT_MP3) {
                EXPECT_NE(writer.outputFormat, &params.format);
            } else {
                EXPECT_EQ(writer.outputFormat, &params.format);
            }
            EXPECT_EQ(writer.bufferSize, 10240u);
            // File names go only to the ends of the chain: the output name to the writer, the
            // input name to the source, and neither to the converter.
            EXPECT_EQ(writer.inputName, "");
            EXPECT_EQ(writer.outputName, dir.file("out.tmp"));
            // Nothing follows the writer, so it is given no next stage and a next block size of 0.
            EXPECT_EQ(writer.nextBlockSize, 0u);
            EXPECT_EQ(writer.nextRole, "");
            EXPECT_EQ(writer.extra, 0);

            // The converter bridges the two ends: it takes the PCM the source delivers and
            // produces the target format the writer was opened with.
            EXPECT_TRUE(sameFormat(converter.inputFormat, sources[in]));
            EXPECT_TRUE(sameFormat(bytesAsFormat(converter.outputBytes), target));
            EXPECT_EQ(converter.bufferSize, 10240u);
            EXPECT_EQ(converter.inputName, "");
            EXPECT_EQ(converter.outputName, "");
            // WMA, Ogg and APE input going to WMA or APE output tells the converter that any
            // amount may move on, written as 0. Other pairs pass the writer's own block size: Ogg
            // to APE gives 0, but Ogg to MP3 and WAV to APE give 4608.
            const bool anyAmount = in >= 3 && (out == SX_OUTPUT_WMA || out == SX_OUTPUT_APE);
            EXPECT_EQ(converter.nextBlockSize, anyAmount ? 0u : 4608u);
            EXPECT_EQ(converter.nextRole, writerRole);
            EXPECT_EQ(converter.extra, 0);

            // Of the five sources only the MP3 one is handed the probed format, and its nChannels
            // still holds the mode 3, not a channel count.
            EXPECT_EQ(source.hasInputFormat, in == kInputMp3);
            if (in == kInputMp3) {
                EXPECT_EQ(source.inputFormat.nChannels, 3);
                EXPECT_EQ(source.inputFormat.wFormatTag, 0x50);
            }
            EXPECT_TRUE(sameFormat(bytesAsFormat(source.outputBytes), sources[in]));
            EXPECT_EQ(source.bufferSize, 10240u);
            EXPECT_EQ(source.inputName, inputName);
            EXPECT_EQ(source.outputName, "");
            // The stage after the source is the converter, so this is the "wav" block size from
            // SetUp().
            EXPECT_EQ(source.nextBlockSize, 2048u);
            EXPECT_EQ(source.nextRole, "wav");
            EXPECT_EQ(source.extra, 0);

            // Stages are closed and destroyed by slot, starting at 0. In these chains that is also
            // the order in which they were opened.
            const std::vector<std::string> released{writerRole, "wav", sourceRole(in)};
            EXPECT_EQ(script().closed, released);
            EXPECT_EQ(script().destroyed, released);
        }
    }
}

// For MP3 output the requested number is a mode: 3 means one channel, while 0 and 1 mean two. For
// the other outputs it is a count and is kept, so 6 stays 6, except that 0 becomes 2.
TEST_F(RunJobTest, TargetChannelsByTheOutputsRule) {
    struct Case {
        uint16_t output;
        uint16_t requested;
        uint16_t channels;
    };
    const Case cases[] = {
        {SX_OUTPUT_MP3, 3, 1}, {SX_OUTPUT_MP3, 1, 2}, {SX_OUTPUT_MP3, 0, 2}, {SX_OUTPUT_APE, 1, 1},
        {SX_OUTPUT_OGG, 1, 1}, {SX_OUTPUT_OGG, 0, 2}, {SX_OUTPUT_WMA, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(outputRole(c.output)) + " " + std::to_string(c.requested));
        SetUp();
        params.format.nChannels = c.requested;
        // A sample size given in the request is kept; the 16 bits seen in the converter chains
        // apply when it is left at 0.
        params.format.wBitsPerSample = 8;
        ASSERT_EQ(run("in.wav", c.output), 0);
        EXPECT_TRUE(sameFormat(script().opens[0].inputFormat, pcm(48000, c.channels, 8)));
    }
}

// Compares the complete record, so a byte other than the first and the four of the bitrate must be
// zero.
TEST_F(RunJobTest, Mp3OutputGetsTheEncoderRecord) {
    ASSERT_EQ(run("in.ogg", SX_OUTPUT_MP3), 0);
    const OpenRecord* mp3 = opened("mp3");
    ASSERT_NE(mp3, nullptr);
    ASSERT_EQ(mp3->outputBytes.size(), kEncoderConfigSize);
    std::vector<uint8_t> expected(kEncoderConfigSize, 0);
    expected[0] = 0xC5;
    // The bitrate sits at bytes 24 to 27 in the machine's byte order and with the value of the
    // request, here 192, not multiplied or divided.
    std::memcpy(expected.data() + 24, &params.bitrate, 4);
    EXPECT_EQ(mp3->outputBytes, expected);
}

// Every stage is made from the request (which its factory parses into its
// format's options), the output stages with the encoder folder the
// conversion was given.
TEST_F(RunJobTest, OutputStagesAreMadeWithTheRequestsSettings) {
    // Each field gets a value of its own, so that two settings mixed up on the way to a stage
    // would show.
    params.format.nAvgBytesPerSec = 96;
    params.format.wBitsPerSample = 24;
    params.bitrate = 128000;
    params.oggMinBitrate = 64000;
    params.oggMaxBitrate = 256000;
    const uint16_t outputs[] = {SX_OUTPUT_WMA, SX_OUTPUT_APE, SX_OUTPUT_OGG,
                                SX_OUTPUT_MP3, SX_OUTPUT_WAV, SX_OUTPUT_PLAYBACK};
    for (uint16_t out : outputs) {
        SCOPED_TRACE(outputRole(out));
        script().settings.clear();
        input = sxtest::u16("in.ogg");
        params.inputName = input.c_str();
        params.format.outputType = out;
        params.format.nChannels = 1;
        // Called directly because run() has no parameter for the encoder folder.
        ASSERT_EQ(RunJob(job, params, registry, DualString(u"/opt/encoder/")), 0);
        // Settings are recorded for output stages only. WAV and playback need just their writer or
        // player, while the other outputs add the converter, which is the WAV output's stage.
        const size_t made = out == SX_OUTPUT_WAV || out == SX_OUTPUT_PLAYBACK ? 1 : 2;
        ASSERT_EQ(script().settings.size(), made);
        for (const StageSettings& settings : script().settings) {
            EXPECT_EQ(settings.encoderDirectory.text(), u"/opt/encoder/");
        }
        // The source is made from the request too, hence one more than the output stages: three
        // requests for Ogg output, two for WAV.
        ASSERT_EQ(script().requests.size(), made + 1);
        for (const ConvertParams& request : script().requests) {
            EXPECT_EQ(request.format.nChannels, 1);
            EXPECT_EQ(request.format.nSamplesPerSec, 48000u);
            EXPECT_EQ(request.format.wBitsPerSample, 24);
            EXPECT_EQ(request.format.nAvgBytesPerSec, 96u);
            EXPECT_EQ(request.bitrate, 128000u);
            EXPECT_EQ(request.oggMinBitrate, 64000u);
            EXPECT_EQ(request.oggMaxBitrate, 256000u);
        }
        // This loop does not call SetUp(), so requests are emptied here and settings at the top;
        // otherwise the counts would add up from one output to the next.
        script().requests.clear();
    }
    // Without a folder the prefix is empty.
    script().settings.clear();
    ASSERT_EQ(run("in.wav", SX_OUTPUT_OGG), 0);
    ASSERT_FALSE(script().settings.empty());
    EXPECT_TRUE(script().settings[0].encoderDirectory.empty());
}

// WAV and MP3 input: the source in slot 0 feeds the writer in slot 1, which
// writes the request normalised in place.
TEST_F(RunJobTest, WavOutputFromWavOrMp3NormalisesTheRequest) {
    // The probe is what detection reports for the file, request what the host asks for, source the
    // PCM the input should deliver, and written the request after normalising.
    struct Case {
        int input;
        WAVEFORMATEX probe;
        ConvertFormat request;
        WAVEFORMATEX source;
        WAVEFORMATEX written;
    };
    // In the first case the request's 0 channels become 2 and its 0 bits become 16, so the align
    // of 9 is replaced by 4, the byte rate of 7 by 176400, and the extra size of 3 by 0. In the
    // last, 6 channels of 24 bits give an align of 18 and 864000 bytes per second.
    const Case cases[] = {
        // A mono MP3 with a zero channel count in the request.
        {kInputMp3,
         {0x50, 3, 44100, 16000, 0, 0, 0},
         {1, 0, 44100, 7, 9, 0, 3},
         pcm(44100, 1, 16),
         pcm(44100, 2, 16)},
        {kInputWav, pcm(8000, 1, 8), {1, 1, 22050, 0, 0, 8, 0}, pcm(8000, 1, 8), pcm(22050, 1, 8)},
        {kInputWav,
         pcm(96000, 2, 24),
         {1, 6, 48000, 0, 0, 24, 0},
         pcm(96000, 2, 24),
         pcm(48000, 6, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(extensionOf(c.input));
        SetUp();
        script().probe[c.input] = c.probe;
        // Has to follow SetUp(), which would otherwise replace the request with the default one.
        // The output type is filled in later by run().
        params.format = c.request;
        const std::string inputName = std::string("in.") + extensionOf(c.input);
        ASSERT_EQ(run(inputName, SX_OUTPUT_WAV), 0);
        ASSERT_EQ(openOrder(), (std::vector<std::string>{"wav", sourceRole(c.input)}));
        const OpenRecord& writer = script().opens[0];
        const OpenRecord& source = script().opens[1];
        // Slot number and open order are separate things: the writer sits behind the source in
        // slot 1 and is still opened first.
        EXPECT_EQ(writer.slot, 1);
        EXPECT_EQ(source.slot, 0);
        EXPECT_EQ(source.currentSlot, 0);
        EXPECT_TRUE(sameFormat(writer.inputFormat, c.source));
        // The writer gets the address of the host's own record, which is why the normalised values
        // can be seen there after the run.
        EXPECT_EQ(writer.outputFormat, &params.format);
        EXPECT_TRUE(sameFormat(bytesAsFormat(writer.outputBytes), c.written));
        EXPECT_EQ(writer.outputName, dir.file("out.tmp"));
        EXPECT_EQ(writer.extra, 0);
        EXPECT_EQ(source.nextBlockSize, 2048u);
        EXPECT_EQ(source.nextRole, "wav");
        EXPECT_EQ(source.hasInputFormat, c.input == kInputMp3);
        if (c.input == kInputMp3) {
            // The probe gave a sample size of 0, so the 16 was filled in before the record reached
            // the MP3 source.
            EXPECT_EQ(source.inputFormat.wBitsPerSample, 16);
        }
        EXPECT_EQ(source.extra, 0);
        EXPECT_TRUE(sameFormat(bytesAsFormat(source.outputBytes), c.source));
        // The host's record keeps the normalised request.
        WAVEFORMATEX after{};
        // 18 bytes is the size of WAVEFORMATEX, whose layout the request's format shares, with the
        // output type in place of the format tag.
        std::memcpy(&after, &params.format, 18);
        EXPECT_TRUE(sameFormat(after, c.written));
        // Release goes by slot, so here the source is destroyed before the writer, the reverse of
        // the open order.
        EXPECT_EQ(script().destroyed, (std::vector<std::string>{sourceRole(c.input), "wav"}));
    }
}

// WMA, Ogg and APE input: the writer in slot 0, the source in slot 1, and
// the request stays as the host wrote it.
TEST_F(RunJobTest, WavOutputFromOtherInputsLeavesTheRequest) {
    for (int in : {kInputWma, kInputOgg, kInputApe}) {
        SCOPED_TRACE(extensionOf(in));
        SetUp();
        script().probe[in] = WAVEFORMATEX{0, 1, 32000, 0, 0, 0, 0};
        // The zero channels and the byte rate of 5 would be changed by normalising, so they show
        // whether the request was touched.
        params.format = ConvertFormat{1, 0, 44100, 5, 0, 0, 0};
        const ConvertFormat before = params.format;
        ASSERT_EQ(run(std::string("x.") + extensionOf(in), SX_OUTPUT_WAV), 0);
        ASSERT_EQ(openOrder(), (std::vector<std::string>{"wav", sourceRole(in)}));
        const OpenRecord& writer = script().opens[0];
        const OpenRecord& source = script().opens[1];
        EXPECT_EQ(writer.slot, 0);
        EXPECT_EQ(source.slot, 1);
        EXPECT_EQ(source.currentSlot, 1);
        EXPECT_TRUE(sameFormat(writer.inputFormat, pcm(32000, 1, 16)));
        // The same defaults apply as for WAV and MP3 input, two channels and 16 bits, but they are
        // filled into a separate record.
        EXPECT_TRUE(sameFormat(bytesAsFormat(writer.outputBytes), pcm(44100, 2, 16)));
        EXPECT_NE(writer.outputFormat, &params.format);
        EXPECT_EQ(writer.extra, 0);
        EXPECT_FALSE(source.hasInputFormat);
        EXPECT_EQ(source.nextBlockSize, 2048u);
        EXPECT_EQ(source.extra, 0);
        // run() stores the output type in the request as well, so this holds only because the
        // request above already starts with the number of the WAV output.
        EXPECT_EQ(std::memcmp(&params.format, &before, 18), 0);
    }
}

// Playback has no converter. The player is opened with the source's own PCM format, and the 48000
// Hz of the request plays no part.
TEST_F(RunJobTest, PlaybackChain) {
    // A stereo 44.1 kHz 16-bit WAV; an MP3 (record passed, no extra); and a
    // compressed WAV, which its source decodes to the PCM the codecs suggest.
    struct Case {
        int input;
        WAVEFORMATEX probe;
        WAVEFORMATEX device;
    };
    const Case cases[] = {
        {kInputWav, pcm(44100, 2, 16), pcm(44100, 2, 16)},
        {kInputMp3, {0x50, 3, 22050, 8000, 0, 0, 0}, pcm(22050, 1, 16)},
        {kInputWav, {0x11, 1, 22050, 11100, 1024, 4, 2}, pcm(22050, 1, 16)},
        {kInputOgg, {0x674F, 0, 48000, 0, 0, 0, 0}, pcm(48000, 2, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(extensionOf(c.input));
        SetUp();
        script().probe[c.input] = c.probe;
        ASSERT_EQ(run(std::string("in.") + extensionOf(c.input), SX_OUTPUT_PLAYBACK), 0);
        ASSERT_EQ(openOrder(), (std::vector<std::string>{"play", sourceRole(c.input)}));
        const OpenRecord& player = script().opens[0];
        const OpenRecord& source = script().opens[1];
        EXPECT_EQ(player.slot, 0);
        EXPECT_EQ(source.slot, 1);
        EXPECT_EQ(source.currentSlot, 0);  // the player reports what was played
        EXPECT_TRUE(sameFormat(player.inputFormat, c.device));
        // A player writes no file, so it receives neither an output format nor, below, an output
        // name.
        EXPECT_EQ(player.outputFormat, nullptr);
        EXPECT_EQ(player.bufferSize, 10240u);
        EXPECT_EQ(player.outputName, "");
        // The source's buffer is much smaller for playback than the 10240 bytes used in the chains
        // that write files.
        EXPECT_EQ(source.bufferSize, 128u);
        EXPECT_EQ(source.nextBlockSize, 0u);  // the player takes any amount
        EXPECT_EQ(source.nextRole, "play");
        EXPECT_EQ(source.extra, 0);
        EXPECT_EQ(source.hasInputFormat, c.input == kInputMp3);
        EXPECT_TRUE(sameFormat(bytesAsFormat(source.outputBytes), c.device));
    }
}

TEST_F(RunJobTest, FailuresBeforeAnyStage) {
    // noProbe and noSource hold the input type whose probe or construction is made to fail, with 0
    // for neither.
    struct Case {
        const char* what;
        const char* input;
        uint16_t output;
        int noProbe;
        int noSource;
    };
    const Case cases[] = {
        {"unrecognised input", "notes.txt", SX_OUTPUT_OGG, 0, 0},
        {"flac input", "a.flac", SX_OUTPUT_WAV, 0, 0},
        {"output type the registry does not know", "in.wav", 99, 0, 0},
        {"output type 2", "in.wav", 2, 0, 0},
        {"probe gives nothing", "in.ogg", SX_OUTPUT_WAV, kInputOgg, 0},
        {"source cannot be constructed", "in.ape", SX_OUTPUT_MP3, 0, kInputApe},
        {"source cannot be constructed, WAV output", "in.mp3", SX_OUTPUT_WAV, 0, kInputMp3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.noProbe != 0) {
            script().probe[c.noProbe].reset();
        }
        script().constructFailsFor = c.noSource;
        EXPECT_EQ(run(c.input, c.output), -1);
        EXPECT_TRUE(script().opens.empty());
        // A failed setup must leave nothing behind in the job. Since the job is shared by the
        // cases, a stage left over from an earlier one would show up here too.
        for (int slot = 0; slot < ConversionJob::kSlotCount; ++slot) {
            EXPECT_EQ(job.stage(slot), nullptr);
        }
    }
}

TEST_F(RunJobTest, TypesWithoutEntriesFail) {
    // WAV input, the Ogg output, and the Ogg name without its input.
    TypeRegistry partial;
    partial.add(FormatDescriptor{.name = "wav", .suffixes = {"wav"}, .input = &kWavInputEntry});
    // Gives the suffix a name but no input entry, so an Ogg file is known by name while no source
    // can be made for it.
    partial.add(FormatDescriptor{.name = "ogg", .suffixes = {"ogg"}});
    partial.add(teststages::testInput<1>(kWavInputEntry));
    partial.add(teststages::testOutput<0x674F>(kOggOutputEntry));
    registry = partial;
    // No converter (the WAV output's stage) for Ogg output, no Ogg input,
    // no playback.
    EXPECT_EQ(run("in.wav", SX_OUTPUT_OGG), -1);
    EXPECT_EQ(run("in.ogg", SX_OUTPUT_OGG), -1);
    EXPECT_EQ(run("in.wav", SX_OUTPUT_PLAYBACK), -1);
    // The script is not reset between the three runs, so this covers them together.
    EXPECT_TRUE(script().opens.empty());
}

// The source PCM of a WAV file is what the codec layer suggests.
TEST_F(RunJobTest, WavSourceDeliversTheCodecsSuggestion) {
    struct Case {
        const char* what;
        WAVEFORMATEX file;
        WAVEFORMATEX source;
    };
    // A-law at 8000 Hz goes from one byte per sample to two. Float keeps its 32 bits and its byte
    // rate of 384000, and only the format tag changes, from 3 to 1.
    const Case cases[] = {
        {"PCM decodes to itself", pcm(11025, 2, 8), pcm(11025, 2, 8)},
        {"A-law decodes to 16 bits", {6, 1, 8000, 8000, 1, 8, 0}, pcm(8000, 1, 16)},
        {"IEEE float decodes to 32-bit integers",
         {3, 2, 48000, 384000, 8, 32, 0},
         pcm(48000, 2, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        script().probe[1] = c.file;
        ASSERT_EQ(run("in.wav", SX_OUTPUT_OGG), 0);
        const OpenRecord* source = opened("wav-source");
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(sameFormat(bytesAsFormat(source->outputBytes), c.source));
        // The converter must be opened with exactly what the source delivers; a difference between
        // the two would make it misread the samples.
        EXPECT_TRUE(sameFormat(opened("wav")->inputFormat, c.source));
    }
}

// The source format is needed whatever the output is, so the three kinds of chain fail alike, and
// before a stage is opened.
TEST_F(RunJobTest, WavFormatNoCodecDecodesFails) {
    script().probe[1] = WAVEFORMATEX{0x1234, 1, 22050, 11100, 1024, 4, 0};
    EXPECT_EQ(run("in.wav", SX_OUTPUT_OGG), -1);
    EXPECT_EQ(run("in.wav", SX_OUTPUT_WAV), -1);
    EXPECT_EQ(run("in.wav", SX_OUTPUT_PLAYBACK), -1);
    EXPECT_TRUE(script().opens.empty());
}

// A player that found no output ends the chain: the source is not opened,
// so nothing is decoded, and the job does not fail.
TEST_F(RunJobTest, APlayerWithoutOutputEndsTheChainBeforeTheSource) {
    // This code counts as a success, unlike the NS_E_FILE_WRITE used for the same role in
    // FailingOpenSkipsTheRest. Both stop after the player, but only the error makes the job return
    // -1.
    script().openResult["play"] = SX_W_NO_SOUND_OUTPUT;
    EXPECT_EQ(run("in.ogg", SX_OUTPUT_PLAYBACK), 0);
    EXPECT_EQ(openOrder(), std::vector<std::string>{"play"});
}

// A compressed WAV file's source delivers the codec layer's suggestion:
// 16-bit PCM at the file's rate and channel count.
TEST_F(RunJobTest, CompressedWavDecodesToTheSuggestion) {
    script().probe[1] = WAVEFORMATEX{0x11, 1, 22050, 11100, 1024, 4, 0};
    EXPECT_EQ(run("in.wav", SX_OUTPUT_OGG), 0);
    ASSERT_NE(opened("wav"), nullptr);
    EXPECT_TRUE(sameFormat(opened("wav")->inputFormat, pcm(22050, 1, 16)));
    ASSERT_NE(opened("wav-source"), nullptr);
    EXPECT_TRUE(sameFormat(bytesAsFormat(opened("wav-source")->outputBytes), pcm(22050, 1, 16)));
}

// The failing stage is itself in the expected list, since its open was called; the stages after it
// are not. The key "wav" hits the converter when the output is Ogg and the writer when it is WAV.
TEST_F(RunJobTest, FailingOpenSkipsTheRest) {
    struct Case {
        const char* failing;
        uint16_t output;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"ogg", SX_OUTPUT_OGG, {"ogg"}},
        {"wav", SX_OUTPUT_OGG, {"ogg", "wav"}},
        {"wav", SX_OUTPUT_WAV, {"wav"}},
        {"play", SX_OUTPUT_PLAYBACK, {"play"}},
        {"wav-source", SX_OUTPUT_MP3, {"mp3", "wav", "wav-source"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        SetUp();
        script().openResult[c.failing] = NS_E_FILE_WRITE;
        EXPECT_EQ(run("in.wav", c.output), -1);
        EXPECT_EQ(openOrder(), c.opened);
        // Every constructed stage is released, slot 0 first.
        EXPECT_EQ(script().destroyed.size(),
                  c.output == SX_OUTPUT_WAV || c.output == SX_OUTPUT_PLAYBACK ? 2u : 3u);
    }
}

// The job keeps its first failure and the slot of the stage it came from.
TEST_F(RunJobTest, KeepsTheFirstFailureAndItsStage) {
    // The two maps give the results that the named roles return from open and close; a role not
    // listed succeeds.
    struct Case {
        const char* name;
        std::string input;
        uint16_t output;
        std::map<std::string, HRESULT> opens;
        std::map<std::string, HRESULT> closes;
        HRESULT code;
        int slot;
    };
    // In "open before close" the converter's open fails first and the writer's close fails later,
    // so the converter's code and slot 1 are kept. Unknown types fail before a stage is involved
    // and are reported under kJobItself instead of a slot.
    const Case cases[] = {
        {"output open",
         "in.wav",
         SX_OUTPUT_OGG,
         {{"ogg", NS_E_FILE_WRITE}},
         {},
         NS_E_FILE_WRITE,
         0},
        {"converter open", "in.wav", SX_OUTPUT_OGG, {{"wav", E_INVALIDARG}}, {}, E_INVALIDARG, 1},
        {"source open",
         "in.wav",
         SX_OUTPUT_MP3,
         {{"wav-source", E_FILE_NOT_FOUND}},
         {},
         E_FILE_NOT_FOUND,
         2},
        {"output close", "in.ogg", SX_OUTPUT_OGG, {}, {{"ogg", E_DISK_FULL}}, E_DISK_FULL, 0},
        {"open before close",
         "in.ogg",
         SX_OUTPUT_OGG,
         {{"wav", E_OUTOFMEMORY}},
         {{"ogg", E_DISK_FULL}},
         E_OUTOFMEMORY,
         1},
        {"unknown input",
         "in.flac",
         SX_OUTPUT_OGG,
         {},
         {},
         SX_E_UNSUPPORTED_INPUT,
         ConversionJob::kJobItself},
        {"unknown output",
         "in.ogg",
         0x1234,
         {},
         {},
         SX_E_UNSUPPORTED_OUTPUT,
         ConversionJob::kJobItself},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        script().openResult = c.opens;
        script().closeResult = c.closes;
        EXPECT_EQ(run(c.input, c.output), -1);
        EXPECT_EQ(job.failure().code, c.code);
        EXPECT_EQ(job.failure().slot, c.slot);
    }
    // SetUp() leaves the job alone, so it still holds the failure of the last case. The S_OK below
    // shows that a new run clears it.
    SetUp();
    EXPECT_EQ(run("in.ogg", SX_OUTPUT_OGG), 0);
    EXPECT_EQ(job.failure().code, S_OK);
}

// The opens succeed here, so the -1 comes from the close alone, whichever of the three stages it
// happens in.
TEST_F(RunJobTest, FailingCloseFailsTheJob) {
    for (const char* role : {"ogg", "wav", "ogg-source"}) {
        SCOPED_TRACE(role);
        SetUp();
        script().closeResult[role] = E_DISK_FULL;
        EXPECT_EQ(run("in.ogg", SX_OUTPUT_OGG), -1);
        // The other stages are closed all the same.
        EXPECT_EQ(script().closed, (std::vector<std::string>{"ogg", "wav", "ogg-source"}));
    }
}

TEST_F(RunJobTest, ReturnsTheCodeGivenToCancel) {
    // Pairs with leaveCurrent() at the end. The checks in between are EXPECTs, which do not leave
    // the test, so that call is reached even when one of them fails.
    ASSERT_TRUE(job.makeCurrent());
    // Makes the test source cancel the job with this code while it is being opened, and the job
    // then returns the same number.
    script().cancelInSourceOpen = 2;
    EXPECT_EQ(run("in.ogg", SX_OUTPUT_WMA), 2);
    // A new run starts again from 0.
    script().cancelInSourceOpen.reset();
    EXPECT_EQ(run("in.ogg", SX_OUTPUT_WMA), 0);
    // A failing chain returns -1 even when cancelled.
    script().cancelInSourceOpen = 1;
    script().openResult["ogg-source"] = E_FAIL;
    script().opens.clear();
    EXPECT_EQ(run("in.ogg", SX_OUTPUT_WMA), -1);
    job.leaveCurrent();
}

}  // namespace
