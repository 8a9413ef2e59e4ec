// Every Windows Media Audio 2 format the codec layer lists is what the
// Windows Media output really writes: a tone through the stage at that
// format reads back with the listed record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/wma/wma_stage.h"
#include "platform/acm/acm_platform_drivers.h"
#include "platform/wmsdk/asf_header.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::TempDir;

// 0.3 s of a 440 Hz tone through a WmaStage asking for the record's rate,
// channels and bit rate.
HRESULT writeTone(const WAVEFORMATEX& format, const std::string& path) {
    const WAVEFORMATEX pcm = makePcmFormat(format.nSamplesPerSec, 16, format.nChannels);
    ConvertFormat request{};
    request.outputType = SX_OUTPUT_WMA;
    request.nChannels = format.nChannels;
    request.nSamplesPerSec = format.nSamplesPerSec;
    request.nAvgBytesPerSec = format.nAvgBytesPerSec * 8 / 1000;  // kbit/s
    request.wBitsPerSample = 16;
    ConvertParams params{};
    params.format = request;
    WmaStage stage(WmaOptions::fromRequest(params));
    HRESULT r = stage.open(&pcm, &request, kDefaultBufferSize, DualString(),
                           DualString(path.c_str()), 0, nullptr, 0);
    if (failed(r)) {
        return r;
    }
    const uint32_t frames = format.nSamplesPerSec * 3 / 10;
    std::vector<int16_t> samples(static_cast<size_t>(frames) * format.nChannels);
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = 12000 * std::sin(2 * M_PI * 440 * i / format.nSamplesPerSec);
        for (uint32_t c = 0; c < format.nChannels; ++c) {
            samples[i * format.nChannels + c] = static_cast<int16_t>(v);
        }
    }
    PcmBuffer input;
    PcmBuffer output;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    const size_t total = samples.size() * 2;
    for (size_t at = 0; at < total && succeeded(r); at += kDefaultBufferSize) {
        const size_t n = std::min<size_t>(kDefaultBufferSize, total - at);
        input.append(bytes + at, static_cast<uint32_t>(n));
        r = stage.transform(input, output);
    }
    const HRESULT closed = stage.close();
    return failed(r) ? r : closed;
}

// ffprobe's codec, rate, channels and bit rate of every .wma file in folder
// by name, as "codec,rate,channels,bit rate" (four probes at a time, each
// printing its one line at once).
std::map<std::string, std::string> probeAll(const std::string& folder) {
    const std::string out = sxtest::mustRun(
        "cd " + sxtest::quote(folder) +
        " && ls *.wma | xargs -P 4 -I{} sh -c 'echo \"{} $(ffprobe -v error -select_streams a:0 "
        "-show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 {})\"'");
    std::map<std::string, std::string> found;
    std::istringstream lines(out);
    std::string name;
    std::string values;
    while (lines >> name >> values) {
        found[name] = values;
    }
    return found;
}

TEST(WmaFormats, EveryListedFormatIsWhatTheOutputWrites) {
    TempDir dir;
    const std::vector<std::vector<uint8_t>>& formats = wmaudio2Formats();
    ASSERT_FALSE(formats.empty());
    for (size_t i = 0; i < formats.size(); ++i) {
        const std::vector<uint8_t>& record = formats[i];
        WAVEFORMATEX format;
        std::memcpy(&format, record.data(), 18);
        SCOPED_TRACE(std::to_string(format.nSamplesPerSec) + " Hz, " +
                     std::to_string(format.nChannels) + " ch, " +
                     std::to_string(format.nAvgBytesPerSec * 8) + " bit/s");
        ASSERT_EQ(record.size(), 18u + format.cbSize);
        const std::string path = dir.file("f" + std::to_string(i) + ".wma");
        ASSERT_EQ(writeTone(format, path), S_OK);

        // The stream format in the file's header, by our ASF model.
        FileWrapper file(DualString(path.c_str()), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        AsfHeader header;
        ASSERT_EQ(AsfHeader::read(file, &header), S_OK);
        ASSERT_EQ(header.streams().size(), 1u);
        const AsfStream& stream = header.streams()[0];
        EXPECT_EQ(stream.formatTag, format.wFormatTag);
        EXPECT_EQ(stream.channels, format.nChannels);
        EXPECT_EQ(stream.sampleRate, format.nSamplesPerSec);
        EXPECT_EQ(stream.avgBytesPerSec, format.nAvgBytesPerSec);
        EXPECT_EQ(stream.blockAlign, format.nBlockAlign);
        EXPECT_EQ(stream.bitsPerSample, format.wBitsPerSample);
        EXPECT_EQ(stream.formatExtra, std::vector<uint8_t>(record.begin() + 18, record.end()));
    }
    // And by ffprobe.
    const std::map<std::string, std::string> probed = probeAll(dir.path());
    ASSERT_EQ(probed.size(), formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        WAVEFORMATEX format;
        std::memcpy(&format, formats[i].data(), 18);
        const std::string name = "f" + std::to_string(i) + ".wma";
        ASSERT_EQ(probed.count(name), 1u) << name;
        EXPECT_EQ(probed.at(name), "wmav2," + std::to_string(format.nSamplesPerSec) + "," +
                                       std::to_string(format.nChannels) + "," +
                                       std::to_string(format.nAvgBytesPerSec * 8))
            << name;
    }
}

}  // namespace
