/*
 * Checks the WAV stage both as the writer at the end of a chain and as a converter in the middle.
 * A chain is opened from its end: the WavStage first, then a MemorySource, whose open runs the
 * source loop and so the whole conversion before it returns. With an output name and no next stage
 * the result is a WAV file, read back byte by byte and with sox and ffprobe; with a Capture as the
 * next stage it is compared in memory. The failure tests look at the code an open returns, once
 * from a child process that runs under a file size limit.
 */
#include "encode/wav_stage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::TempDir;

// A source that hands out a block of memory, blockBytes at a time.
class MemorySource : public Stage {
  public:
    MemorySource(std::vector<uint8_t> data, uint32_t block)
        : data_(std::move(data)), block_(block) {}
    HRESULT open(const WAVEFORMATEX*, const void*, uint32_t, DualString, DualString, uint32_t,
                 Stage* nextStage, int32_t) override {
        // The next stage has to be stored before the loop starts, as runSourceLoop is given no
        // argument that names it. The other parameters are ignored: the block size comes from the
        // constructor.
        next = nextStage;
        firstBlock = true;
        return runSourceLoop();
    }
    // The end is a call of its own: a short last block still returns S_OK, and only an empty one
    // returns kEndOfData. With 10 bytes and blocks of 4 the calls append 4, 4, 2 and then 0 bytes.
    // at_ cannot pass the end, because n is at most what is left.
    HRESULT produce(PcmBuffer& buffer) override {
        const uint32_t n = std::min<uint32_t>(block_, static_cast<uint32_t>(data_.size() - at_));
        buffer.append(data_.data() + at_, n);
        at_ += n;
        return n == 0 ? kEndOfData : S_OK;
    }
    HRESULT transform(PcmBuffer& in, PcmBuffer& out) override {
        out.append(in.data(), in.size());
        in.clear();
        return S_OK;
    }

  private:
    std::vector<uint8_t> data_;
    uint32_t block_;
    size_t at_ = 0;
};

// The last stage of a test chain: keeps what it is given.
class Capture : public Stage {
  public:
    // Bytes count as captured only once they are flushed here; transform just moves them on to its
    // output buffer. Clearing out keeps them from being added twice when the same buffer comes
    // back.
    HRESULT flush(PcmBuffer& out) override {
        bytes.insert(bytes.end(), out.data(), out.data() + out.size());
        out.clear();
        return S_OK;
    }
    HRESULT transform(PcmBuffer& in, PcmBuffer& out) override {
        out.append(in.data(), in.size());
        in.clear();
        return S_OK;
    }
    std::vector<uint8_t> bytes;
};

// Gives the same samples on each call: sample i is i * 7919 modulo 50000, less 25000, which stays
// within -25000 to 24999 and fits 16 bits. Sample 0 is -25000, sample 1 is -17081, and sample 7
// wraps round to 5433 - 25000 = -19567. The index runs across the channels, so the two sides of a
// frame differ.
std::vector<uint8_t> tone16(uint32_t frames, uint32_t channels) {
    std::vector<uint8_t> out(frames * channels * 2);
    for (uint32_t i = 0; i < frames * channels; ++i) {
        putLe16(out.data() + 2 * i,
                static_cast<uint16_t>(static_cast<int16_t>((i * 7919u) % 50000 - 25000)));
    }
    return out;
}

// Runs source -> writer into path; returns the source's result.
HRESULT writeThrough(const std::vector<uint8_t>& data, const WAVEFORMATEX& from,
                     const WAVEFORMATEX& to, const std::string& path, int32_t flags = 0) {
    WavStage writer;
    const HRESULT opened = writer.open(&from, &to, kDefaultBufferSize, DualString(),
                                       DualString(path.c_str()), 0, nullptr, flags);
    // Both opens report through the same return value, so a caller cannot tell from the code alone
    // whether the writer or the run of the source failed.
    if (failed(opened)) {
        return opened;
    }
    MemorySource source(data, kDefaultBufferSize);
    return source.open(nullptr, &from, kDefaultBufferSize, DualString("memory"), DualString(),
                       writer.blockSize, &writer, 0);
}

std::string info(const std::string& path, const char* what) {
    // The 2>&1 puts sox's warnings into the same text, so a header that sox complains about fails
    // the exact comparisons too.
    return sxtest::mustRun("sox --i " + std::string(what) + " " + sxtest::quote(path) + " 2>&1");
}

TEST(WavStage, IdenticalFormatsPassTheBytesThrough) {
    TempDir dir;
    const std::string out = dir.file("out.wav");
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    // 22053 stereo frames are 88212 bytes, so the file has to be 88256 bytes long, with 88248 at
    // offset 4 and 88212 at offset 40.
    const std::vector<uint8_t> data = tone16(44100 / 2 + 3, 2);
    ASSERT_EQ(writeThrough(data, format, format, out), S_OK);
    const std::vector<uint8_t> file = sxtest::readFile(out);
    ASSERT_EQ(file.size(), data.size() + 44);
    EXPECT_EQ(std::memcmp(file.data() + 44, data.data(), data.size()), 0);
    EXPECT_EQ(getLe32(file.data() + 4), file.size() - 8);
    EXPECT_EQ(getLe32(file.data() + 40), file.size() - 44);
    // A format chunk of 16 bytes is what puts the samples at offset 44: 12 + 8 + 16 + 8.
    EXPECT_EQ(getLe32(file.data() + 16), 16u);
    // An independent reader agrees.
    EXPECT_EQ(info(out, "-s"), std::to_string(44100 / 2 + 3) + "\n");
    EXPECT_EQ(info(out, "-r"), "44100\n");
    EXPECT_EQ(info(out, "-c"), "2\n");
    const std::string probe = sxtest::mustRun(
        "ffprobe -v error -show_entries stream=duration_ts,sample_rate,channels -of csv=p=0 " +
        sxtest::quote(out));
    // ffprobe prints the fields in its own order, not in the order they were asked for.
    EXPECT_EQ(probe, "44100,2," + std::to_string(44100 / 2 + 3) + "\n");
}

TEST(WavStage, WriterConvertsWithTheIntegerArithmetic) {
    TempDir dir;
    const std::string out = dir.file("mono.wav");
    // Left is -3 - i and right is i, so the two add up to -3 in each frame. Division toward zero
    // makes that -1, where an arithmetic right shift would make it -2.
    std::vector<uint8_t> data(4 * 3000);
    for (uint32_t i = 0; i < 3000; ++i) {
        putLe16(data.data() + 4 * i, static_cast<uint16_t>(-3 - static_cast<int>(i)));
        putLe16(data.data() + 4 * i + 2, static_cast<uint16_t>(i));
    }
    ASSERT_EQ(writeThrough(data, makePcmFormat(44100, 16, 2), makePcmFormat(44100, 16, 1), out),
              S_OK);
    const std::vector<uint8_t> file = sxtest::readFile(out);
    // The count stays at 3000 although the output starts a frame late, so the last input frame
    // gets no sample of its own.
    ASSERT_EQ(file.size(), 44u + 2 * 3000);
    // One frame late, (left + right) / 2 toward zero: every frame gives -1.
    EXPECT_EQ(getLe16(file.data() + 44), 0);
    for (uint32_t i = 1; i < 3000; ++i) {
        ASSERT_EQ(static_cast<int16_t>(getLe16(file.data() + 44 + 2 * i)), -1) << i;
    }
    EXPECT_EQ(getLe16(file.data() + 20), 1);
    EXPECT_EQ(getLe16(file.data() + 22), 1);
}

TEST(WavStage, RateChangeLengths) {
    struct Case {
        uint32_t from, to;
        int32_t flags;
    };
    for (const Case& c :
         {Case{44100, 48000, 0}, Case{48000, 44100, 0}, Case{44100, 48000, HighQualityResample},
          Case{48000, 22050, HighQualityResample}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) +
                     (c.flags ? " high quality" : ""));
        TempDir dir;
        const std::string out = dir.file("rate.wav");
        // The input lasts one second, so the ideal number of output frames is the target rate
        // itself.
        ASSERT_EQ(writeThrough(tone16(c.from, 2), makePcmFormat(c.from, 16, 2),
                               makePcmFormat(c.to, 16, 2), out, c.flags),
                  S_OK);
        const double frames = static_cast<double>(sxtest::fileSize(out) - 44) / 4;
        // The interpolator keeps its last input frame; the resampler gives all.
        EXPECT_NEAR(frames, c.to, c.flags ? 1.0 : 2.0);
        EXPECT_EQ(info(out, "-r"), std::to_string(c.to) + "\n");
    }
}

// A high-quality converter in the middle of a chain releases its filter's
// tail in the draining pass, before the stage after it closes.
TEST(WavStage, ConverterReleasesTheResamplerTail) {
    const WAVEFORMATEX from = makePcmFormat(44100, 16, 2);
    const WAVEFORMATEX to = makePcmFormat(48000, 16, 2);
    // At 4 bytes a frame, 2560 frames fill a block of 10240 bytes: the second length ends exactly
    // on a block, while the first leaves a short last one.
    for (uint32_t frames : {44100u, 2560u * 7}) {
        Capture capture;
        WavStage converter;
        ASSERT_EQ(converter.open(&from, &to, kDefaultBufferSize, DualString(), DualString(), 0,
                                 &capture, HighQualityResample),
                  S_OK);
        EXPECT_EQ(converter.blockSize, 0u);
        MemorySource source(tone16(frames, 2), kDefaultBufferSize);
        ASSERT_EQ(source.open(nullptr, &from, kDefaultBufferSize, DualString("m"), DualString(),
                              converter.blockSize, &converter, 0),
                  S_OK);
        // For 17920 frames the ideal is 19504.76, so 19504 or 19505 pass; a tail that stayed in
        // the filter would leave the count short.
        EXPECT_NEAR(static_cast<double>(capture.bytes.size()) / 4, frames * 48000.0 / 44100, 1.0);
    }
}

TEST(WavStage, CodecPathDecodesFloat) {
    WAVEFORMATEX from = makePcmFormat(8000, 32, 1);
    // Tag 3 is IEEE float; the frame size and byte rate of the 32-bit PCM format hold for it
    // unchanged.
    from.wFormatTag = 3;
    const WAVEFORMATEX to = makePcmFormat(8000, 16, 1);
    Capture capture;
    WavStage converter;
    ASSERT_EQ(
        converter.open(&from, &to, kDefaultBufferSize, DualString(), DualString(), 0, &capture, 0),
        S_OK);
    // The output of one block is halved by the byte rates: 5120 bytes.
    EXPECT_EQ(converter.blockSize, 10240u);
    const float values[] = {0.5f, -0.25f, 1.0f, -1.0f, 0.0f};
    std::vector<uint8_t> data(sizeof values);
    std::memcpy(data.data(), values, sizeof values);
    MemorySource source(data, kDefaultBufferSize);
    ASSERT_EQ(source.open(nullptr, &from, kDefaultBufferSize, DualString("m"), DualString(),
                          converter.blockSize, &converter, 0),
              S_OK);
    ASSERT_EQ(capture.bytes.size(), 10u);
    // Samples are scaled by 32768: 0.5 gives 16384 and -0.25 gives -8192. 1.0 would give 32768,
    // which does not fit, so it is held at 32767, while -1.0 just fits.
    const int expected[] = {16384, -8192, 32767, -32768, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<int16_t>(getLe16(capture.bytes.data() + 2 * i)), expected[i]);
    }
}

TEST(WavStage, UnreadableSamplesFailTheOpen) {
    WAVEFORMATEX from = makePcmFormat(44100, 16, 2);
    from.wBitsPerSample = 0;  // a 14-byte format chunk
    const WAVEFORMATEX to = makePcmFormat(44100, 16, 2);
    WavStage stage;
    // Failure codes are negative, and the test asks for no particular one.
    EXPECT_LT(stage.open(&from, &to, kDefaultBufferSize, DualString(), DualString(), 0, nullptr, 0),
              0);
    WavStage noOutput;
    // Here the source format is a good one, but there is no target format.
    EXPECT_LT(
        noOutput.open(&to, nullptr, kDefaultBufferSize, DualString(), DualString(), 0, nullptr, 0),
        0);
}

TEST(WavStage, OutputThatCannotBeCreatedFailsTheOpen) {
    TempDir dir;
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    WavStage stage;
    // The folder "missing" is not created, so the file cannot be either.
    const std::string path = dir.file("missing/out.wav");
    EXPECT_EQ(stage.open(&format, &format, kDefaultBufferSize, DualString(),
                         DualString(path.c_str()), 0, nullptr, 0),
              hresultFromErrno(ENOENT));
    // /dev/full can be opened, but writes to it fail with ENOSPC. To report that code, open itself
    // has to write something through to the device.
    WavStage full;
    EXPECT_EQ(full.open(&format, &format, kDefaultBufferSize, DualString(), DualString("/dev/full"),
                        0, nullptr, 0),
              hresultFromErrno(ENOSPC));
}

// A write that fails half way fails the conversion; the header is still
// finished over what was written.
TEST(WavStage, FailingWriteFailsTheConversion) {
    TempDir dir;
    const std::string out = dir.file("big.wav");
    // The size limit holds for a whole process, so it is set in a child and the test runner keeps
    // its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process at the limit; ignored, it lets the write fail with
        // EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
        const HRESULT r = writeThrough(tone16(44100, 2), format, format, out);
        // The exit status carries the verdict to the parent. _exit skips the destructors and exit
        // handlers the child has inherited from the test runner.
        _exit(r == hresultFromErrno(EFBIG) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<uint8_t> file = sxtest::readFile(out);
    ASSERT_EQ(file.size(), 100000u);
    // The data would take 176400 bytes, but only 99956 fit after the header. The size field lies
    // below the limit, so it can still be rewritten once the file is full.
    EXPECT_EQ(getLe32(file.data() + 40), 100000u - 44);
}

}  // namespace
