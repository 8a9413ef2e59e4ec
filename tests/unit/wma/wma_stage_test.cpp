/*
 * Drives WmaStage from a requested format to a finished file and checks both the objects inside
 * the stage and what other tools read from the output. The usual path is open, transform with
 * blocks of PCM, then close; a short block ends the writing early, and a source file name makes
 * open do the whole conversion itself. Other cases cover a request no format matches, an empty
 * output name, and a writer handed a profile it refuses. Messages shown to the user are caught, so
 * that quiet failures can be told from reported ones.
 */
#include "formats/wma/wma_stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "platform/shell/message_sink.h"
#include "platform/wmsdk/wm_profile_manager.h"
#include "test_support.h"
#include "util/wave_header.h"
#include "wave_file.h"
#include "wma_checks.h"
#include "wma_fixture.h"

namespace {

using sxtest::TempDir;

// The request's format block: channels, rate and kbit/s.
ConvertFormat request(uint16_t channels, uint32_t rate, uint32_t kbps) {
    ConvertFormat f{};
    f.outputType = SX_OUTPUT_WMA;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    // Despite its name the field carries kbit/s in a request: 128 here leads to 16000 bytes per
    // second in the format that is found.
    f.nAvgBytesPerSec = kbps;
    f.wBitsPerSample = 16;
    return f;
}

// The stage's settings for a format block, as the dispatcher reads them.
WmaOptions settingsOf(const ConvertFormat& format) {
    ConvertParams params{};
    params.format = format;
    return WmaOptions::fromRequest(params);
}

// Counts the messages the library shows while it lives.
class MessageCatcher {
  public:
    // The handler keeps a pointer to this object, so the catcher must stay where it is while
    // registered. The destructor sets no handler rather than the previous one, so catchers should
    // not be nested.
    MessageCatcher() { setMessageHandler(&MessageCatcher::handle, this); }
    ~MessageCatcher() { setMessageHandler(nullptr, nullptr); }

    std::vector<std::pair<std::u16string, std::u16string>> messages;

  private:
    static void handle(const SXCHAR* caption, const SXCHAR* text, void* context) {
        static_cast<MessageCatcher*>(context)->messages.emplace_back(
            reinterpret_cast<const char16_t*>(caption), reinterpret_cast<const char16_t*>(text));
    }
};

// The default fill of 0 is silence in 16-bit PCM.
PcmBuffer bufferOf(size_t bytes, uint8_t fill = 0) {
    PcmBuffer buffer;
    const std::vector<uint8_t> data(bytes, fill);
    buffer.append(data.data(), static_cast<uint32_t>(data.size()));
    return buffer;
}

// The PCM side is fixed at 44100 Hz, 16 bits, stereo, which is 176400 bytes per second; the
// expected times and durations below follow from that. Members are destroyed in reverse order, so
// the stage goes before the folder it writes into.
class WmaStageTest : public ::testing::Test {
  protected:
    // Each call builds a new stage. The source name is empty, so the audio has to come through
    // transform.
    HRESULT openStage(const ConvertFormat& format, const std::string& name) {
        stage = std::make_unique<WmaStage>(settingsOf(format));
        return stage->open(&pcm, &format, kDefaultBufferSize, DualString(),
                           DualString(name.c_str()), 0, nullptr, 0);
    }

    TempDir dir;
    const WAVEFORMATEX pcm = makePcmFormat(44100, 16, 2);
    std::unique_ptr<WmaStage> stage;
    PcmBuffer out;
};

TEST_F(WmaStageTest, BuildsTheCustomProfileAroundTheFoundFormat) {
    MessageCatcher catcher;
    ASSERT_EQ(openStage(request(2, 44100, 128), dir.file("o.wma")), S_OK);
    const WmProfile* profile = stage->profile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->name(), u"Custom Profile");
    EXPECT_EQ(profile->version(), WMT_VER_4_0);
    ASSERT_EQ(profile->streams().size(), 1u);
    const WmStreamConfig& stream = profile->streams()[0];
    EXPECT_EQ(stream.streamNumber(), 1);
    EXPECT_EQ(stream.streamName(), u"Audio Stream");
    EXPECT_EQ(stream.connectionName(), u"Audio");
    // 128 kbit/s is 128000 bit/s here and, divided by 8, the 16000 bytes per second checked in the
    // wave format below.
    EXPECT_EQ(stream.bitrate(), 128000u);
    ASSERT_TRUE(stream.mediaType().has_value());
    const MediaTypeCopy& type = *stream.mediaType();
    EXPECT_EQ(type.majortype, WMMEDIATYPE_Audio);
    EXPECT_EQ(type.subtype, waveSubtype(0x161));
    EXPECT_TRUE(type.fixedSizeSamples);
    EXPECT_FALSE(type.temporalCompression);
    EXPECT_EQ(type.formattype, WMFORMAT_WaveFormatEx);
    WAVEFORMATEX found{};
    ASSERT_GE(type.format.size(), 18u);
    // Copies the 18 fixed bytes out of the byte vector; the codec's extra bytes, cbSize of them,
    // follow, which is why the total must be cbSize + 18.
    std::memcpy(&found, type.format.data(), 18);
    EXPECT_EQ(type.format.size(), found.cbSize + 18u);
    EXPECT_EQ(type.sampleSize, found.nBlockAlign);
    EXPECT_EQ(found.wFormatTag, 0x161);
    EXPECT_EQ(found.nSamplesPerSec, 44100u);
    EXPECT_EQ(found.nChannels, 2);
    EXPECT_EQ(found.nAvgBytesPerSec, 16000u);
    EXPECT_TRUE(catcher.messages.empty());
    ASSERT_EQ(stage->close(), S_OK);
    const sxtest::AsfLayout layout = sxtest::asfLayout(dir.file("o.wma"));
    EXPECT_EQ(layout.blockAlign, found.nBlockAlign);
    EXPECT_EQ(layout.avgBytesPerSec, found.nAvgBytesPerSec);
}

// Two full blocks: times 0 and 580498; the writing ends at close.
TEST_F(WmaStageTest, SampleTimesAndEndAtClose) {
    const std::string path = dir.file("o.wma");
    ASSERT_EQ(openStage(request(2, 44100, 128), path), S_OK);
    ASSERT_NE(stage->writer(), nullptr);
    EXPECT_EQ(stage->writer()->sampleTime(), 0u);
    PcmBuffer block = bufferOf(10240);
    ASSERT_EQ(stage->transform(block, out), S_OK);
    EXPECT_EQ(block.size(), 0u);
    // Times count 100 ns units: 10240 / 176400 s is 580498.87 units, cut to 580498.
    EXPECT_EQ(stage->writer()->sampleTime(), 580498u);
    block = bufferOf(10240);
    ASSERT_EQ(stage->transform(block, out), S_OK);
    // Each block's duration is cut on its own before it is added, giving 1160996; cutting the
    // total for 20480 bytes would give 1160997.
    EXPECT_EQ(stage->writer()->sampleTime(), 2 * 580498u);
    EXPECT_FALSE(stage->writer()->ended());
    ASSERT_EQ(stage->close(), S_OK);
    // A second close has nothing left to end and still succeeds.
    EXPECT_EQ(stage->close(), S_OK);
    EXPECT_NEAR(std::stod(sxtest::probedDuration(path)), 20480.0 / 176400, 0.001);
}

// A short chunk is the last: it ends the writing, and what comes after it
// is dropped without a failure.
TEST_F(WmaStageTest, AShortChunkEndsTheWriting) {
    const std::string path = dir.file("o.wma");
    ASSERT_EQ(openStage(request(2, 44100, 128), path), S_OK);
    PcmBuffer block = bufferOf(10240);
    ASSERT_EQ(stage->transform(block, out), S_OK);
    block = bufferOf(5000);
    ASSERT_EQ(stage->transform(block, out), S_OK);
    ASSERT_TRUE(stage->writer()->ended());
    // Read before close, so the comparison at the end shows that the short chunk alone completed
    // the file. Its length is 10240 + 5000 bytes, about 0.086 s.
    const std::vector<uint8_t> written = sxtest::readFile(path);
    EXPECT_NEAR(std::stod(sxtest::probedDuration(path)), 15240.0 / 176400, 0.001);
    block = bufferOf(10240);
    EXPECT_EQ(stage->transform(block, out), S_OK);
    // The late block is still consumed, so a caller that waits for its input to empty doesn't
    // stall.
    EXPECT_EQ(block.size(), 0u);
    EXPECT_EQ(stage->close(), S_OK);
    EXPECT_EQ(sxtest::readFile(path), written);
}

// One request each with a bit rate, a sample rate and a channel count that has no match. All give
// the same code, and the empty folder shows that open fails before it creates the output.
TEST_F(WmaStageTest, NoMatchingFormatFailsQuietlyAndCreatesNothing) {
    const ConvertFormat requests[] = {request(2, 44100, 7), request(2, 96000, 128),
                                      request(3, 44100, 128)};
    for (const ConvertFormat& r : requests) {
        MessageCatcher catcher;
        WmaStage quiet(settingsOf(r));
        EXPECT_EQ(quiet.open(&pcm, &r, kDefaultBufferSize, DualString(),
                             DualString(dir.file("o.wma").c_str()), 0, nullptr, 0),
                  hr(0xC00D0BC2))
            << r.nSamplesPerSec << " " << r.nAvgBytesPerSec;
        EXPECT_TRUE(catcher.messages.empty());
        EXPECT_TRUE(sxtest::listDir(dir.path()).empty());
    }
}

TEST_F(WmaStageTest, WithoutAnOutputNameTheDataIsDropped) {
    // 1 is S_FALSE, which counts as success, so the caller may go on feeding the stage; there is
    // just no writer behind it.
    EXPECT_EQ(openStage(request(2, 44100, 128), ""), 1);
    EXPECT_EQ(stage->writer(), nullptr);
    PcmBuffer block = bufferOf(10240);
    EXPECT_EQ(stage->transform(block, out), S_OK);
    EXPECT_EQ(block.size(), 0u);
    EXPECT_EQ(stage->close(), S_OK);
}

// A null PCM format together with a source name selects this mode. No transform call is needed:
// right after open the position is already 1300 ms, the full 1.3 s of the source.
TEST_F(WmaStageTest, ReadsAWavFileInSourceMode) {
    const std::string wav = dir.file("src.wav");
    sxtest::makeSweep(wav, 48000, 1, 1.3);
    const std::string path = dir.file("o.wma");
    const ConvertFormat format = request(1, 48000, 64);
    stage = std::make_unique<WmaStage>(settingsOf(format));
    ASSERT_EQ(stage->open(nullptr, &format, kDefaultBufferSize, DualString(wav.c_str()),
                          DualString(path.c_str()), 0, nullptr, 0),
              S_OK);
    EXPECT_EQ(stage->currentPosition(), 1300u);
    ASSERT_EQ(stage->close(), S_OK);
    EXPECT_NEAR(std::stod(sxtest::probedDuration(path)), 1.3, 0.001);
    // The codec is lossy, so the decoded samples are compared with the source by signal-to-noise
    // ratio and not for equality.
    const double snr = sxtest::alignedSnr(sxtest::samples16(sxtest::readWave(wav).data),
                                          sxtest::gstSamples16(path, dir.file("gst.raw")), 1, 6144);
    EXPECT_GT(snr, 15.0);
}

// A writer that refuses the profile shows the text of its code under
// "Internal error" and fails with it.
TEST(WmaWriter, ShowsASetUpFailure) {
    TempDir dir;
    std::unique_ptr<WmProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
    std::unique_ptr<WmProfile> profile;
    // An empty profile has no stream, which is what the writer refuses.
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_4_0, &profile), S_OK);
    MessageCatcher catcher;
    WmaWriter writer;
    EXPECT_EQ(writer.open(DualString(dir.file("o.wma").c_str()), nullptr, profile.get(),
                          makePcmFormat(44100, 16, 2)),
              NS_E_INVALID_PROFILE);
    ASSERT_EQ(catcher.messages.size(), 1u);
    EXPECT_EQ(catcher.messages[0].first, u"Internal error");
    EXPECT_EQ(catcher.messages[0].second, u"The Profile is invalid");
    EXPECT_TRUE(sxtest::listDir(dir.path()).empty());
    // Closing after a failed open is allowed and reports no error of its own.
    EXPECT_EQ(writer.close(), S_OK);
}

}  // namespace
