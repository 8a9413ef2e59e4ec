/*
 * Tests the WMA writer from profile to finished file. Helpers build a stream format, wrap it in a
 * profile, start a writer and feed it PCM in samples; most tests are short combinations of these.
 * The calls have a fixed order: profile and file name, then BeginWriting, samples and EndWriting,
 * and one test checks that calls out of that order are refused. Finished files are judged by their
 * layout and by ffmpeg, GStreamer and mutagen, so the writer is not measured only by this
 * project's own code. The rest covers unsupported profiles, input formats, a missing folder and a
 * full disk.
 */
#include "platform/wmsdk/wm_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "media_probe.h"
#include "platform/wmsdk/wm_profile_manager.h"
#include "test_support.h"
#include "wave_file.h"
#include "wma_checks.h"
#include "wma_fixture.h"

namespace {

using sxtest::TempDir;

// A wmav2 stream format as the codec offers it: the block of one coded
// frame from the bit rate (frames of 2048 samples from 32 kHz up, 1024 at
// 22.05 kHz, 512 below).
std::vector<uint8_t> wmaFormat(uint32_t rate, uint16_t channels, uint32_t kbps) {
    const uint32_t frame = rate >= 32000 ? 2048 : rate >= 22050 ? 1024 : 512;
    WAVEFORMATEX f{};
    f.wFormatTag = 0x161;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = kbps * 1000 / 8;
    // Bits per second times samples per frame, divided by the sample rate and by 8. For 128 kbit/s
    // at 44100 Hz this is 128000 * 2048 / 352800 = 743 bytes, rounded down.
    f.nBlockAlign = static_cast<uint16_t>(uint64_t{kbps} * 1000 * frame / (uint64_t{rate} * 8));
    f.wBitsPerSample = 16;
    f.cbSize = 10;
    // The fixed 18 bytes are followed by the 10 extra bytes that cbSize announces. Offset 22 lies
    // among the extra ones, and the others stay zero.
    std::vector<uint8_t> record(18 + 10, 0);
    std::memcpy(record.data(), &f, 18);
    record[22] = 1;
    return record;
}

std::unique_ptr<WmProfile> makeProfile(std::vector<uint8_t> format,
                                       const AsfGuid& type = WMMEDIATYPE_Audio) {
    std::unique_ptr<WmProfileManager> manager;
    // The helper returns a value, so it cannot use ASSERT and carries on after a failed check.
    EXPECT_EQ(WMCreateProfileManager(&manager), S_OK);
    std::unique_ptr<WmProfile> profile;
    EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_4_0, &profile), S_OK);
    std::unique_ptr<WmStreamConfig> stream;
    EXPECT_EQ(profile->CreateNewStream(type, &stream), S_OK);
    stream->SetStreamNumber(1);
    stream->SetConnectionName(u"Audio");
    WAVEFORMATEX head{};
    // Copied out of the raw bytes because the tag and the block size are needed below as fields.
    std::memcpy(&head, format.data(), 18);
    WM_MEDIA_TYPE media{};
    media.majortype = type;
    media.subtype = waveSubtype(head.wFormatTag);
    media.bFixedSizeSamples = 1;
    media.lSampleSize = head.nBlockAlign;
    media.formattype = WMFORMAT_WaveFormatEx;
    media.cbFormat = static_cast<uint32_t>(format.size());
    // This points into the format parameter, which is gone when the function returns, so media
    // must not be used after that.
    media.pbFormat = format.data();
    EXPECT_EQ(stream->mediaProps()->SetMediaType(&media), S_OK);
    EXPECT_EQ(profile->AddStream(stream.get()), S_OK);
    return profile;
}

// Writes pcm in samples of `chunk` bytes; returns the first failure.
HRESULT writeAll(WmWriter& writer, const std::vector<uint8_t>& pcm, size_t chunk = 10240) {
    for (size_t at = 0; at < pcm.size(); at += chunk) {
        // The last sample takes what is left. With 25000 bytes and chunks of 10240 the samples are
        // 10240, 10240 and 4520 bytes.
        const auto n = static_cast<uint32_t>(std::min(chunk, pcm.size() - at));
        std::unique_ptr<WmWriterSample> sample;
        HRESULT r = writer.AllocateSample(n, &sample);
        uint8_t* room = nullptr;
        uint32_t length = 0;
        if (succeeded(r)) {
            r = sample->GetBufferAndLength(&room, &length);
        }
        if (failed(r)) {
            return r;
        }
        std::memcpy(room, pcm.data() + at, n);
        sample->SetLength(n);
        // The zeros are the input number, the sample time and the flags. Every sample claims time
        // 0, so the durations that the tests expect can come only from the amount of PCM written.
        r = writer.WriteSample(0, 0, 0, sample.get());
        if (failed(r)) {
            return r;
        }
    }
    return S_OK;
}

// A writer set up for path with the profile, writing begun.
HRESULT beginWriter(WmWriter& writer, const WmProfile& profile, const std::string& path) {
    // The first call that fails ends the chain and its code is returned, so a refused profile
    // never leads to a file being created.
    HRESULT r = writer.SetProfile(&profile);
    const std::u16string name = sxtest::u16(path);
    if (succeeded(r)) {
        r = writer.SetOutputFilename(name.c_str());
    }
    return succeeded(r) ? writer.BeginWriting() : r;
}

// The bit rate is in thousands of bits per second; wmaFormat multiplies it by 1000.
struct Case {
    uint32_t rate;
    uint16_t channels;
    uint32_t kbps;
};

class WmWriterFormats : public ::testing::TestWithParam<Case> {};

TEST_P(WmWriterFormats, WritesAFileThatOtherToolsDecodeAndIndex) {
    const Case c = GetParam();
    TempDir dir;
    const std::string wav = dir.file("src.wav");
    sxtest::makeSweep(wav, static_cast<int>(c.rate), c.channels, 2.3);
    const sxtest::WaveFile source = sxtest::readWave(wav);
    const std::vector<uint8_t> format = wmaFormat(c.rate, c.channels, c.kbps);
    WAVEFORMATEX stream{};
    std::memcpy(&stream, format.data(), 18);
    const std::unique_ptr<WmProfile> profile = makeProfile(format);
    const std::string path = dir.file("out.wma");
    WmWriter writer;
    ASSERT_EQ(beginWriter(writer, *profile, path), S_OK);
    ASSERT_EQ(writeAll(writer, source.data), S_OK);
    // A flush between the last sample and the end must not disturb the file, which is checked in
    // full below.
    ASSERT_EQ(writer.Flush(), S_OK);
    ASSERT_EQ(writer.EndWriting(), S_OK);

    const uint64_t frames = source.data.size() / source.format.nBlockAlign;
    // Rounded up to 100 ns, and never a whole number of milliseconds.
    uint64_t duration = (frames * 10000000 + c.rate - 1) / c.rate;
    // A source of 101430 frames at 44100 Hz lasts exactly 23000000 units of 100 ns. That is a
    // whole number of milliseconds, so 23000001 is expected.
    duration += duration % 10000 == 0 ? 1 : 0;
    const sxtest::AsfLayout layout = sxtest::asfLayout(path);
    ASSERT_TRUE(layout.valid);
    for (const char* object : {"FP", "SP", "HE", "CD", "ECD", "PAD"}) {
        EXPECT_NE(std::find(layout.children.begin(), layout.children.end(), object),
                  layout.children.end())
            << object;
    }
    EXPECT_GE(layout.paddingSize, 4096u);
    EXPECT_EQ(layout.filePropertiesSize, sxtest::fileSize(path));
    EXPECT_EQ(layout.dataPackets, layout.dataObjectPackets);
    // The data object starts with 50 bytes of its own, and packets of one fixed size fill the
    // rest.
    EXPECT_EQ(layout.dataSize, 50 + layout.dataPackets * layout.maxPacketSize);
    EXPECT_EQ(layout.minPacketSize, layout.maxPacketSize);
    EXPECT_EQ(layout.flags, 2u);  // seekable, not a broadcast
    EXPECT_EQ(layout.preroll, 3100u);
    // Preroll is in milliseconds, and 10000 units of 100 ns make one. With the duration above this
    // is 23000001 + 31000000 = 54000001. The send duration leaves the preroll out.
    EXPECT_EQ(layout.playDuration, duration + layout.preroll * 10000);
    EXPECT_EQ(layout.sendDuration, duration);
    EXPECT_EQ(layout.formatTag, 0x161);
    EXPECT_EQ(layout.channels, c.channels);
    EXPECT_EQ(layout.sampleRate, c.rate);
    EXPECT_EQ(layout.avgBytesPerSec, stream.nAvgBytesPerSec);
    EXPECT_EQ(layout.blockAlign, stream.nBlockAlign);
    ASSERT_EQ(layout.trailing, std::vector<std::string>{"SI"});
    // One entry for each second begun, preroll included: 54000001 / 10000000 is 5, and one more
    // makes 6.
    EXPECT_EQ(layout.indexEntries, (duration + layout.preroll * 10000) / 10000000 + 1);

    // ffmpeg and GStreamer decode it without a complaint, ffprobe takes the
    // header's duration, and the sound is as good as ffmpeg's own encoding.
    EXPECT_EQ(sxtest::mustRun("ffmpeg -v error -i " + sxtest::quote(path) + " -f null - 2>&1"), "");
    const double seconds = std::stod(sxtest::probedDuration(path));
    EXPECT_NEAR(seconds, static_cast<double>(frames) / c.rate, 0.002);
    const std::vector<int16_t> original = sxtest::samples16(source.data);
    // ffmpeg encodes the same source at the same bit rate to give the standard for this signal,
    // which is fairer than one fixed number for all formats.
    const double reference =
        sxtest::ffmpegRoundTripSnr(dir, wav, static_cast<int>(c.kbps), c.channels);
    const double ours = sxtest::alignedSnr(
        original, sxtest::ffmpegSamples16(path, dir.file("ff.raw")), c.channels, 6144);
    // Up to 1 dB below ffmpeg's own result is allowed. The fixed floor of 10 dB after it keeps a
    // poor reference from letting a bad encoding pass.
    EXPECT_GT(ours, reference - 1.0);
    EXPECT_GT(ours, 10.0);
    const std::vector<int16_t> gst = sxtest::gstSamples16(path, dir.file("gst.raw"));
    const double gstSnr = sxtest::alignedSnr(original, gst, c.channels, 6144);
    EXPECT_GT(gstSnr, reference - 1.0);
    std::printf("aligned SNR: ffmpeg's own %.2f dB, ours %.2f dB (ffmpeg), %.2f dB (GStreamer)\n",
                reference, ours, gstSnr);
    const uint32_t frameLength = writer.encoder().frameLength();
    // gst holds the samples of all channels, hence the division. The decoded length may differ
    // from the source by one coded frame at most.
    EXPECT_NEAR(static_cast<double>(gst.size() / c.channels), static_cast<double>(frames),
                frameLength);

    const std::string info = sxtest::runPython(
        "from mutagen.asf import ASF\n"
        "i = ASF(" +
        sxtest::quote(path) +
        ").info\n"
        "print(i.sample_rate, i.channels, i.bitrate, '%.3f' % i.length)\n");
    char expected[96];
    // The expected bit rate follows from the rounded bytes per second, for instance 16000 * 8 =
    // 128000. Three decimals hide the extra 100 ns that the duration may carry.
    std::snprintf(expected, sizeof expected, "%u %u %u %.3f\n", c.rate, c.channels,
                  stream.nAvgBytesPerSec * 8, static_cast<double>(frames) / c.rate);
    EXPECT_EQ(info, expected);
}

// The set mixes mono and stereo, low and high bit rates, and rates on both sides of the 32 kHz
// step in wmaFormat.
INSTANTIATE_TEST_SUITE_P(Formats, WmWriterFormats,
                         ::testing::Values(Case{44100, 2, 128}, Case{48000, 1, 64},
                                           Case{22050, 2, 32}, Case{44100, 1, 192}));

TEST(WmWriter, RefusesProfilesItCannotEncode) {
    struct Refusal {
        const char* what;
        std::vector<uint8_t> format;
        AsfGuid type;
        HRESULT code;
    };
    std::vector<uint8_t> pcm = wmaFormat(44100, 2, 128);
    pcm[0] = 1;
    std::vector<uint8_t> farBlock = wmaFormat(44100, 2, 128);
    // Offset 12 is the block size, low byte first, so it becomes 0x1000 or 4096 where the format
    // had 743.
    farBlock[12] = 0x00;  // block align 2048 + 0xE7 ... far from 16000 bytes a second
    farBlock[13] = 0x10;
    const Refusal refusals[] = {
        {"PCM", pcm, WMMEDIATYPE_Audio, NS_E_AUDIO_CODEC_NOT_INSTALLED},
        {"96 kHz", wmaFormat(96000, 2, 128), WMMEDIATYPE_Audio, NS_E_INVALID_PROFILE},
        {"3 channels", wmaFormat(44100, 3, 128), WMMEDIATYPE_Audio, NS_E_INVALID_PROFILE},
        {"16 kbit/s", wmaFormat(44100, 2, 16), WMMEDIATYPE_Audio, NS_E_INVALID_PROFILE},
        {"block far off", farBlock, WMMEDIATYPE_Audio, NS_E_INVALID_PROFILE},
        {"video", wmaFormat(44100, 2, 128), WMMEDIATYPE_Video, NS_E_VIDEO_CODEC_NOT_INSTALLED},
    };
    for (const Refusal& r : refusals) {
        // The profile itself accepts all these formats; it is the writer that refuses them.
        const std::unique_ptr<WmProfile> profile = makeProfile(r.format, r.type);
        WmWriter writer;
        EXPECT_EQ(writer.SetProfile(profile.get()), r.code) << r.what;
        uint32_t count = 0;
        // A refused profile must leave the writer as if none had been set, so it has no inputs to
        // count.
        EXPECT_EQ(writer.GetInputCount(&count), NS_E_INVALID_REQUEST) << r.what;
    }
    // A profile without a stream gives the writer nothing to encode.
    WmProfile empty(WMT_VER_4_0);
    WmWriter writer;
    EXPECT_EQ(writer.SetProfile(&empty), NS_E_INVALID_PROFILE);
}

TEST(WmWriter, RefusesCallsOutOfOrder) {
    TempDir dir;
    const std::unique_ptr<WmProfile> profile = makeProfile(wmaFormat(44100, 2, 128));
    WmWriter writer;
    const std::vector<uint8_t> pcm(10240, 0);
    EXPECT_EQ(writer.BeginWriting(), NS_E_INVALID_REQUEST);  // no profile, no name
    // writeAll returns the first failure, so this holds whether allocating the sample or writing
    // it is what gets refused.
    EXPECT_EQ(writeAll(writer, pcm), NS_E_INVALID_REQUEST);
    ASSERT_EQ(writer.SetProfile(profile.get()), S_OK);
    EXPECT_EQ(writer.BeginWriting(), NS_E_INVALID_REQUEST);  // no name
    const std::u16string name = sxtest::u16(dir.file("o.wma"));
    ASSERT_EQ(writer.SetOutputFilename(name.c_str()), S_OK);
    ASSERT_EQ(writer.BeginWriting(), S_OK);
    // From here until the end the setup is fixed: beginning again, another profile and another
    // name are all refused.
    EXPECT_EQ(writer.BeginWriting(), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer.SetProfile(profile.get()), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer.SetOutputFilename(name.c_str()), NS_E_INVALID_REQUEST);
    ASSERT_EQ(writeAll(writer, pcm), S_OK);
    std::unique_ptr<WmInputMediaProps> props;
    // Reading the input format is still allowed while writing. Only setting it is refused once a
    // sample has been taken.
    ASSERT_EQ(writer.GetInputProps(0, &props), S_OK);
    EXPECT_EQ(writer.SetInputProps(0, props.get()), NS_E_INVALID_REQUEST);  // samples came
    ASSERT_EQ(writer.EndWriting(), S_OK);
    // Noted after the end so that the refused calls below can be shown to leave the finished
    // file's size alone.
    const uint64_t size = sxtest::fileSize(dir.file("o.wma"));
    EXPECT_EQ(writeAll(writer, pcm), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer.Flush(), NS_E_INVALID_REQUEST);
    EXPECT_EQ(writer.EndWriting(), NS_E_INVALID_REQUEST);
    EXPECT_EQ(sxtest::fileSize(dir.file("o.wma")), size);
}

TEST(WmWriter, InputPropsTakeOnlyIntegerPcm) {
    const std::unique_ptr<WmProfile> profile = makeProfile(wmaFormat(44100, 2, 128));
    WmWriter writer;
    ASSERT_EQ(writer.SetProfile(profile.get()), S_OK);
    uint32_t count = 0;
    ASSERT_EQ(writer.GetInputCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    std::unique_ptr<WmInputMediaProps> props;
    ASSERT_EQ(writer.GetInputProps(0, &props), S_OK);
    AsfGuid type;
    ASSERT_EQ(props->GetType(&type), S_OK);
    EXPECT_EQ(type, WMMEDIATYPE_Audio);
    uint32_t size = 0;
    // The first call, with a null pointer, reports how many bytes are needed, and the second fills
    // them in.
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    std::vector<uint8_t> room(size);
    // The buffer holds the media type at its start and is sized to hold the format as well, so
    // room must outlive media.
    auto* media = reinterpret_cast<WM_MEDIA_TYPE*>(room.data());
    ASSERT_EQ(props->GetMediaType(media, &size), S_OK);
    EXPECT_EQ(media->subtype, WMMEDIASUBTYPE_PCM);
    WAVEFORMATEX format{};
    std::memcpy(&format, media->pbFormat, 18);
    // Until it is told otherwise, the writer expects PCM with the profile's rate and channel count
    // at 16 bits.
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.wBitsPerSample, 16);

    struct Bad {
        uint16_t tag;
        uint16_t bits;
        uint16_t align;
    };
    // In turn: 32-bit samples with tag 3, 24-bit samples with tag 1, and 16-bit stereo with a
    // block of 3 bytes where two channels need 4.
    for (const Bad bad : {Bad{3, 32, 8}, Bad{1, 24, 6}, Bad{1, 16, 3}}) {
        WAVEFORMATEX f = format;
        f.wFormatTag = bad.tag;
        f.wBitsPerSample = bad.bits;
        f.nBlockAlign = bad.align;
        // f lives for one pass only, so each pass must set this pointer again before media is
        // used.
        media->pbFormat = reinterpret_cast<uint8_t*>(&f);
        // The props object takes any of these formats. The check happens when they are handed to
        // the writer.
        ASSERT_EQ(props->SetMediaType(media), S_OK);
        EXPECT_EQ(writer.SetInputProps(0, props.get()), NS_E_INVALID_INPUT_FORMAT) << bad.bits;
    }
}

TEST(WmWriter, TakesPcmOfAnotherRateAndChannelCount) {
    TempDir dir;
    const std::string wav = dir.file("src.wav");
    sxtest::makeTone(wav, 22050, 1, 8, 1.5);
    const sxtest::WaveFile source = sxtest::readWave(wav);
    const std::unique_ptr<WmProfile> profile = makeProfile(wmaFormat(44100, 2, 128));
    const std::string path = dir.file("o.wma");
    WmWriter writer;
    ASSERT_EQ(beginWriter(writer, *profile, path), S_OK);
    std::unique_ptr<WmInputMediaProps> props;
    ASSERT_EQ(writer.GetInputProps(0, &props), S_OK);
    WAVEFORMATEX f = source.format;
    // The format is given as its 18 fixed bytes, so it must not announce any extra ones.
    f.cbSize = 0;
    WM_MEDIA_TYPE media{WMMEDIATYPE_Audio,
                        WMMEDIASUBTYPE_PCM,
                        1,
                        0,
                        1,
                        WMFORMAT_WaveFormatEx,
                        nullptr,
                        18,
                        reinterpret_cast<uint8_t*>(&f)};
    ASSERT_EQ(props->SetMediaType(&media), S_OK);
    // Allowed even though writing has begun, because no sample has been written yet.
    ASSERT_EQ(writer.SetInputProps(0, props.get()), S_OK);
    ASSERT_EQ(writeAll(writer, source.data, 3001), S_OK);  // samples split inside a frame
    ASSERT_EQ(writer.EndWriting(), S_OK);
    // Taking 22050 Hz input for 44100 Hz would halve the duration, so this shows that the rate was
    // converted.
    EXPECT_NEAR(std::stod(sxtest::probedDuration(path)), 1.5, 0.002);
    // The file follows the profile and not the input: one channel at 22050 Hz went in.
    EXPECT_EQ(sxtest::ffprobe(path, "stream=sample_rate,channels"), "44100\n2");
}

TEST(WmWriter, BeginWritingInAMissingFolderCreatesNothing) {
    TempDir dir;
    const std::unique_ptr<WmProfile> profile = makeProfile(wmaFormat(44100, 2, 128));
    WmWriter writer;
    EXPECT_EQ(beginWriter(writer, *profile, dir.file("none/o.wma")), NS_E_FILE_NOT_FOUND);
    // Neither the file nor the missing folder may be made.
    EXPECT_TRUE(sxtest::listDir(dir.path()).empty());
}

TEST(WmWriter, AFullDiskFailsTheSampleOrTheEnd) {
    TempDir dir;
    const std::string wav = dir.file("src.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 10.0);
    const sxtest::WaveFile source = sxtest::readWave(wav);
    const std::unique_ptr<WmProfile> profile = makeProfile(wmaFormat(44100, 2, 128));
    // 1: a sample failed, 2: the end failed, 0: all went through.
    const auto attempt = [&](const std::string& path) {
        // Results 3, 4 and 5 mean that the setup failed or that a later step failed with a code
        // other than E_DISK_FULL, so a wrong code cannot pass for the expected one.
        WmWriter writer;
        if (failed(beginWriter(writer, *profile, path))) {
            return 3;
        }
        const HRESULT written = writeAll(writer, source.data);
        if (failed(written)) {
            return written == E_DISK_FULL ? 1 : 4;
        }
        const HRESULT ended = writer.EndWriting();
        return succeeded(ended) ? 0 : ended == E_DISK_FULL ? 2 : 5;
    };
    const std::string whole = dir.file("whole.wma");
    ASSERT_EQ(attempt(whole), 0);
    // The complete file is written first because both limits are derived from its size. This
    // relies on the same input giving a file of the same size each time.
    const uint64_t size = sxtest::fileSize(whole);
    // Half the size runs out while samples are still coming, so a write has to report it.
    EXPECT_EQ(sxtest::withFileLimit(size / 2, [&] { return attempt(dir.file("half.wma")); }), 1);
    // One byte short leaves room for every sample, and only the work of EndWriting meets the
    // limit.
    EXPECT_EQ(sxtest::withFileLimit(size - 1, [&] { return attempt(dir.file("end.wma")); }), 2);
}

}  // namespace
