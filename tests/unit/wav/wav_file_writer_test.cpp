#include "formats/wav/wav_file_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "formats/wav/wav_stage.h"
#include "pcm_pattern.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::TempDir;

// Writes data to path through a writer, handing it over a pass's worth at a
// time as the stage does; returns finish()'s result.
HRESULT writeFile(WavFileWriter& writer, const std::string& path, const WAVEFORMATEX& format,
                  const std::vector<uint8_t>& data) {
    const HRESULT created = writer.create(nullptr, DualString(path.c_str()), format);
    if (failed(created)) {
        return created;
    }
    PcmBuffer pending;
    for (size_t at = 0; at < data.size(); at += kDefaultBufferSize) {
        const size_t n = std::min<size_t>(kDefaultBufferSize, data.size() - at);
        pending.append(data.data() + at, static_cast<uint32_t>(n));
        const HRESULT r = writer.append(pending);
        if (failed(r)) {
            return r;
        }
    }
    return writer.finish(pending);
}

std::string ffprobe(const std::string& path, const char* entries) {
    return sxtest::mustRun("ffprobe -v error -show_entries stream=" + std::string(entries) +
                           " -of csv=p=0 " + sxtest::quote(path));
}

std::string soxSamples(const std::string& path) {
    return sxtest::mustRun("sox --i -s " + sxtest::quote(path) + " 2>&1");
}

// Data past what a plain header's sizes hold (4 GB, made small here) makes
// an RF64 file: the data moved up by the ds64 chunk, as ffmpeg and sox read
// it, and as our own reader does.
TEST(WavFileWriter, LongDataBecomesRf64) {
    TempDir dir;
    const std::string out = dir.file("long.wav");
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    const std::vector<uint8_t> data = sxtest::pcmPattern16(3 * 1024 * 1024 / 4 + 77, 2);
    WavFileWriter writer(1u << 20);
    ASSERT_EQ(writeFile(writer, out, format, data), S_OK);
    EXPECT_FALSE(writer.isOpen());
    const std::vector<uint8_t> file = sxtest::readFile(out);
    ASSERT_EQ(file.size(), data.size() + kRf64HeaderSize);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RF64");
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "ds64");
    EXPECT_EQ(getLe64(file.data() + 28), data.size());
    EXPECT_EQ(std::memcmp(file.data() + kRf64HeaderSize, data.data(), data.size()), 0);
    const std::string frames = std::to_string(data.size() / 4);
    EXPECT_EQ(soxSamples(out), frames + "\n");
    EXPECT_EQ(ffprobe(out, "duration_ts"), frames + "\n");
    const std::string raw = dir.file("ffmpeg.raw");
    sxtest::mustRun("ffmpeg -v error -i " + sxtest::quote(out) + " -f s16le " + sxtest::quote(raw));
    EXPECT_TRUE(sxtest::readFile(raw) == data);
    const std::optional<FormatRecord> probed = WavStage::probeFormat(DualString(out.c_str()));
    ASSERT_TRUE(probed.has_value());
    EXPECT_EQ(WavStage::probeDetails(DualString(out.c_str())).durationMs,
              data.size() / 4 * 1000 / 44100);
}

// Data of exactly the limit keeps the plain header; a frame more widens it.
TEST(WavFileWriter, PlainUpToTheLimit) {
    constexpr uint32_t kLimit = 4000;
    const WAVEFORMATEX format = makePcmFormat(8000, 16, 2);
    struct Case {
        uint32_t frames;
        const char* riff;
        uint32_t headerSize;
    };
    for (const Case& c : {Case{kLimit / 4, "RIFF", kWaveHeaderSize},
                          Case{kLimit / 4 + 1, "RF64", kRf64HeaderSize}}) {
        SCOPED_TRACE(c.frames);
        TempDir dir;
        const std::string out = dir.file("edge.wav");
        const std::vector<uint8_t> data = sxtest::pcmPattern16(c.frames, 2);
        WavFileWriter writer(kLimit);
        ASSERT_EQ(writeFile(writer, out, format, data), S_OK);
        const std::vector<uint8_t> file = sxtest::readFile(out);
        ASSERT_EQ(file.size(), c.headerSize + data.size());
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), c.riff);
        EXPECT_EQ(std::memcmp(file.data() + c.headerSize, data.data(), data.size()), 0);
        if (c.headerSize == kRf64HeaderSize) {
            EXPECT_EQ(getLe64(file.data() + 36), c.frames);  // the ds64 sample count
        }
        EXPECT_EQ(soxSamples(out), std::to_string(c.frames) + "\n");
        EXPECT_EQ(ffprobe(out, "sample_rate,channels,duration_ts"),
                  "8000,2," + std::to_string(c.frames) + "\n");
    }
}

// Data of an odd size (24-bit mono) is followed by the pad byte a RIFF chunk
// needs, counted in the RIFF size and not in the data's.
TEST(WavFileWriter, OddDataIsPadded) {
    TempDir dir;
    const std::string out = dir.file("odd.wav");
    const std::vector<uint8_t> data(15, 0x55);
    WavFileWriter writer;
    ASSERT_EQ(writeFile(writer, out, makePcmFormat(8000, 24, 1), data), S_OK);
    const std::vector<uint8_t> file = sxtest::readFile(out);
    ASSERT_EQ(file.size(), kWaveHeaderSize + data.size() + 1);
    EXPECT_EQ(getLe32(file.data() + 4), file.size() - 8);
    EXPECT_EQ(getLe32(file.data() + 40), data.size());
    EXPECT_EQ(file.back(), 0);
    EXPECT_EQ(soxSamples(out), "5\n");
}

// The passes' small pieces reach the file a megabyte or more at a time, in
// their order; what is left at the end goes out at finish.
TEST(WavFileWriter, WritesByTheMegabyteInOrder) {
    TempDir dir;
    const std::string out = dir.file("pieces.wav");
    const std::vector<uint8_t> data = sxtest::pcmPattern16(700000, 2);
    WavFileWriter writer;
    ASSERT_EQ(writer.create(nullptr, DualString(out.c_str()), makePcmFormat(44100, 16, 2)), S_OK);
    EXPECT_EQ(sxtest::fileSize(out), kWaveHeaderSize);
    PcmBuffer pending;
    size_t given = 0;
    int writes = 0;
    uint64_t onDisk = kWaveHeaderSize;
    while (given < data.size()) {
        const size_t n = std::min<size_t>(3001, data.size() - given);
        pending.append(data.data() + given, static_cast<uint32_t>(n));
        given += n;
        ASSERT_EQ(writer.append(pending), S_OK);
        const uint64_t size = sxtest::fileSize(out);
        if (size != onDisk) {
            ++writes;
            EXPECT_GE(size - onDisk, 1u << 20);
            onDisk = size;
        }
        EXPECT_LT(pending.size(), 1u << 20);
        ASSERT_EQ(size - kWaveHeaderSize + pending.size(), given);
    }
    EXPECT_EQ(writes, 2);  // 2.8 MB: two megabytes, the rest at finish
    ASSERT_EQ(writer.finish(pending), S_OK);
    EXPECT_EQ(pending.size(), 0u);
    const std::vector<uint8_t> file = sxtest::readFile(out);
    ASSERT_EQ(file.size(), kWaveHeaderSize + data.size());
    EXPECT_EQ(std::memcmp(file.data() + kWaveHeaderSize, data.data(), data.size()), 0);
    EXPECT_EQ(getLe32(file.data() + 40), data.size());
}

// A compressed format's record is written as a 16-byte format chunk: its
// cbSize and extra bytes stay out, and the data still starts at byte 44.
TEST(WavFileWriter, CompressedFormatGetsASixteenByteChunk) {
    TempDir dir;
    const std::string out = dir.file("alaw.wav");
    struct {
        WAVEFORMATEX format;
        uint8_t extra[2];
    } record{};
    record.format = makePcmFormat(8000, 8, 1);
    record.format.wFormatTag = kWaveFormatAlaw;
    record.format.cbSize = 2;
    record.extra[0] = 0xAB;
    record.extra[1] = 0xCD;
    std::vector<uint8_t> data(8000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 37);
    }
    WavFileWriter writer;
    ASSERT_EQ(writeFile(writer, out, record.format, data), S_OK);
    const std::vector<uint8_t> file = sxtest::readFile(out);
    ASSERT_EQ(file.size(), kWaveHeaderSize + data.size());
    EXPECT_EQ(getLe32(file.data() + 16), 16u);
    EXPECT_EQ(getLe16(file.data() + 20), kWaveFormatAlaw);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(ffprobe(out, "codec_name,sample_rate,duration_ts"), "pcm_alaw,8000,8000\n");
}

// A file that cannot be made fails the create with the system's error and
// leaves nothing open; finish then has nothing to do.
TEST(WavFileWriter, CreateFailsWithTheSystemsError) {
    TempDir dir;
    struct Case {
        std::string path;
        int error;
    };
    for (const Case& c : {Case{dir.file("missing/out.wav"), ENOENT}, Case{dir.path(), EISDIR}}) {
        SCOPED_TRACE(c.path);
        WavFileWriter writer;
        EXPECT_EQ(writer.create(nullptr, DualString(c.path.c_str()), makePcmFormat(44100, 16, 2)),
                  hresultFromErrno(c.error));
        EXPECT_FALSE(writer.isOpen());
        PcmBuffer pending;
        EXPECT_EQ(writer.finish(pending), S_OK);
    }
}

// Moving the data up for the RF64 header needs room past the end: a disk
// that has none fails the finish with its code.
TEST(WavFileWriter, WideningThatCannotGrowFails) {
    TempDir dir;
    const std::string out = dir.file("cut.wav");
    const std::vector<uint8_t> data = sxtest::pcmPattern16(5000, 2);
    const uint64_t plainFile = kWaveHeaderSize + data.size();
    const int result = sxtest::withFileLimit(plainFile + 10, [&] {
        WavFileWriter writer(4000);
        return writeFile(writer, out, makePcmFormat(8000, 16, 2), data) == E_DISK_FULL ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_LE(sxtest::fileSize(out), plainFile + 10);
}

}  // namespace
