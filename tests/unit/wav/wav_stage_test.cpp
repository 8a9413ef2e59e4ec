/*
 * Exercises WavStage in each of its places in a chain: as the final writer, as a converter in the
 * middle, and as the source that reads WAV and AVI files. Chains are built from the back: the
 * downstream stage is opened first, because its address and blockSize are arguments of the
 * upstream open. The source's open then runs the whole transfer and returns when the data ends, so
 * outputs, captured bytes and positions are examined after it. Output files are checked both by
 * their header fields at fixed offsets and by sox, ffprobe and ffmpeg, which must be installed for
 * the tests to pass.
 */
#include "formats/wav/wav_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "collect_stage.h"
#include "media_probe.h"
#include "memory_source.h"
#include "pcm_pattern.h"
#include "test_support.h"
#include "util/wave_header.h"
#include "wave_file.h"

namespace {

using sxtest::CollectStage;
using sxtest::MemorySource;
using sxtest::TempDir;

// Runs source -> writer into path; returns the source's result, or when that
// is a success the writer's close().
HRESULT writeThrough(const std::vector<uint8_t>& data, const WAVEFORMATEX& from,
                     const WAVEFORMATEX& to, const std::string& path) {
    WavStage writer;
    // The writer has no next stage, so the file path is where its data goes. It must be open
    // before the source starts, since the source is given writer.blockSize and pushes data into
    // the writer from within its own open.
    const HRESULT opened = writer.open(&from, &to, kDefaultBufferSize, DualString(),
                                       DualString(path.c_str()), 0, nullptr, 0);
    if (failed(opened)) {
        return opened;
    }
    MemorySource source(data, kDefaultBufferSize);
    const HRESULT r = source.open(nullptr, &from, kDefaultBufferSize, DualString("memory"),
                                  DualString(), writer.blockSize, &writer, 0);
    // The writer is closed even when the source failed, so the file is finished before a caller
    // reads it back.
    const HRESULT closed = writer.close();
    EXPECT_EQ(writer.close(), S_OK);  // a second close does nothing
    return failed(r) ? r : closed;
}

// Returns what sox prints for one header query, with its trailing newline, which is why the
// expected strings end in "\n". Error output is merged in, so a warning from sox about the header
// also makes a comparison fail.
std::string info(const std::string& path, const char* what) {
    return sxtest::mustRun("sox --i " + std::string(what) + " " + sxtest::quote(path) + " 2>&1");
}

TEST(WavStage, IdenticalFormatsPassTheBytesThrough) {
    TempDir dir;
    const std::string out = dir.file("out.wav");
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    // 22053 stereo frames of 4 bytes make 88212 bytes, which is no multiple of the 10240-byte
    // blocks counted in PauseAndCancel, so a short last block has to get through too.
    const std::vector<uint8_t> data = sxtest::pcmPattern16(44100 / 2 + 3, 2);
    ASSERT_EQ(writeThrough(data, format, format, out), S_OK);
    const std::vector<uint8_t> file = sxtest::readFile(out);
    // The 44 bytes are 12 for the RIFF header, 8 + 16 for the format chunk and 8 for the data
    // chunk's header. This has to hold before the memcmp, which would otherwise read past the end
    // of a shorter file.
    ASSERT_EQ(file.size(), data.size() + 44);
    EXPECT_EQ(std::memcmp(file.data() + 44, data.data(), data.size()), 0);
    // The RIFF size leaves out its own 8-byte header and the data size leaves out all 44 bytes:
    // for 88212 data bytes they are 88248 and 88212.
    EXPECT_EQ(getLe32(file.data() + 4), file.size() - 8);
    EXPECT_EQ(getLe32(file.data() + 40), file.size() - 44);
    // A format chunk of 16 bytes is the plain PCM form without cbSize; the fixed offsets 40 and 44
    // used here depend on it.
    EXPECT_EQ(getLe32(file.data() + 16), 16u);
    // An independent reader agrees.
    EXPECT_EQ(info(out, "-s"), std::to_string(44100 / 2 + 3) + "\n");
    EXPECT_EQ(info(out, "-r"), "44100\n");
    EXPECT_EQ(info(out, "-c"), "2\n");
    // ffprobe prints the fields in its own order, not in the requested one, so the rate and
    // channels come before the duration. That duration counts in units of one sample, which makes
    // it the frame count.
    const std::string probe = sxtest::mustRun(
        "ffprobe -v error -show_entries stream=duration_ts,sample_rate,channels -of csv=p=0 " +
        sxtest::quote(out));
    EXPECT_EQ(probe, "44100,2," + std::to_string(44100 / 2 + 3) + "\n");
}

// A high-quality converter in the middle of a chain releases its filter's
// tail in the draining pass, before the stage after it closes.
TEST(WavStage, ConverterReleasesTheResamplerTail) {
    const WAVEFORMATEX from = makePcmFormat(44100, 16, 2);
    const WAVEFORMATEX to = makePcmFormat(48000, 16, 2);
    // The first length ends inside a 10240-byte block (176400 bytes); the second is 71680 bytes,
    // exactly seven of them. The tail has to come out whether or not the last block is full.
    for (uint32_t frames : {44100u, 2560u * 7}) {
        CollectStage capture;
        WavStage converter(WavOptions{.highQualityResample = true});
        // Without an output path and with a next stage, the converter hands its samples on to
        // capture instead of writing a file.
        ASSERT_EQ(converter.open(&from, &to, kDefaultBufferSize, DualString(), DualString(), 0,
                                 &capture, 0),
                  S_OK);
        EXPECT_EQ(converter.blockSize, 0u);
        MemorySource source(sxtest::pcmPattern16(frames, 2), kDefaultBufferSize);
        ASSERT_EQ(source.open(nullptr, &from, kDefaultBufferSize, DualString("m"), DualString(),
                              converter.blockSize, &converter, 0),
                  S_OK);
        // A stereo 16-bit frame has 4 bytes. 44100 frames must become 48000 and 17920 must become
        // about 19504.8; a tolerance of one frame leaves no room for a lost filter tail.
        EXPECT_NEAR(static_cast<double>(capture.bytes.size()) / 4, frames * 48000.0 / 44100, 1.0);
    }
}

// A stage that cannot do its work fails the open with the cause's code.
TEST(WavStage, OpenFailures) {
    TempDir dir;
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    WAVEFORMATEX noBits = format;
    noBits.wBitsPerSample = 0;  // a 14-byte format chunk
    // The directory "missing" is not created, so creating the file fails with ENOENT, and that is
    // the code open has to report.
    const std::string missing = dir.file("missing/out.wav");
    struct Case {
        const char* what;
        const WAVEFORMATEX* from;
        const WAVEFORMATEX* to;
        std::string output;
        HRESULT result;
    };
    const Case cases[] = {
        {"unreadable samples", &noBits, &format, "", acmResult(ACMERR_NOTPOSSIBLE)},
        {"no output format", &format, nullptr, "", E_INVALIDARG},
        {"an output that cannot be created", &format, &format, missing, hresultFromErrno(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stage for each case keeps a failed open from influencing the next one.
        WavStage stage;
        EXPECT_EQ(stage.open(c.from, c.to, kDefaultBufferSize, DualString(),
                             DualString(c.output.c_str()), 0, nullptr, 0),
                  c.result);
    }
}

}  // namespace

// ---- Source mode: WAV and AVI files through a chain -------------------------

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/acm/acm_format_suggest.h"

namespace {

// What convertFile should produce. A zero rate or channel count is replaced by the source's, but
// bits has no such rule, so a default Request means 16-bit output at the source's rate and
// channels. The flags go to the writer, where the conversion takes place, while the reader is
// opened with 0.
struct Request {
    uint32_t rate = 0;  // 0: the source's
    uint16_t bits = 16;
    uint16_t channels = 0;  // 0: the source's
    int32_t flags = 0;
};

// The chain of a WAV to WAV conversion: the source PCM is what the codec
// layer suggests for the file's format; a WAV source feeds a WAV writer.
HRESULT convertFile(const std::string& in, const std::string& out, const Request& request,
                    uint32_t* position = nullptr) {
    const std::optional<FormatRecord> record = WavStage::probeFormat(DualString(in.c_str()));
    if (!record) {
        return -1;
    }
    WAVEFORMATEX source{};
    // The tag is fixed to 1, PCM, and ACM_FORMATSUGGESTF_WFORMATTAG tells the codec layer to keep
    // it and fill in the remaining fields. The 18 is the size of a WAVEFORMATEX including cbSize.
    source.wFormatTag = 1;
    if (failed(acmFormatSuggest(record->bytes(), record->size(), &source, 18,
                                ACM_FORMATSUGGESTF_WFORMATTAG))) {
        return -1;
    }
    const WAVEFORMATEX target =
        makePcmFormat(request.rate != 0 ? request.rate : source.nSamplesPerSec, request.bits,
                      request.channels != 0 ? request.channels : source.nChannels);
    WavStage writer;
    if (failed(writer.open(&source, &target, kDefaultBufferSize, DualString(),
                           DualString(out.c_str()), 0, nullptr, request.flags))) {
        return -1;
    }
    WavStage reader;
    // The work is split at the source format: the reader decodes the file to it, and the writer
    // converts from it to the target.
    const HRESULT r = reader.open(nullptr, &source, kDefaultBufferSize, DualString(in.c_str()),
                                  DualString(), writer.blockSize, &writer, 0);
    // The position is stored even if the open failed; the earlier returns leave the caller's
    // variable untouched.
    if (position != nullptr) {
        *position = reader.currentPosition();
    }
    // Each failure, here and above, is reduced to -1, so BadInput can expect one value whatever
    // the cause. A success code passes through unchanged.
    return failed(r) ? -1 : r;
}

// ffmpeg's decode of the file, with extra options (-ac 2).
std::vector<int16_t> ffmpegPcm(const std::string& path, const std::string& options = "") {
    return sxtest::ffmpegSamples16(path, path + ".raw", options);
}

// Rewrites a file's format chunk as a plain 18-byte record with another tag
// (an extensible float file becomes a tag 3 file).
void plainFormat(const std::string& path, uint16_t tag) {
    std::vector<uint8_t> file = sxtest::readFile(path);
    // The offsets below hold only if the format chunk directly follows the 12-byte RIFF header.
    ASSERT_EQ(std::memcmp(file.data() + 12, "fmt ", 4), 0);
    const uint32_t size = getLe32(file.data() + 16);
    // Keeps the RIFF header and the chunk's id and size, 20 bytes. The 16 bytes appended next are
    // the fields that plain and extensible records share, from the tag to the bits per sample.
    std::vector<uint8_t> out(file.begin(), file.begin() + 20);
    putLe32(out.data() + 16, 18);
    out.insert(out.end(), file.begin() + 20, file.begin() + 36);
    putLe16(out.data() + 20, tag);
    // These two zero bytes are cbSize, which brings the record from 16 to the 18 bytes announced
    // above.
    out.push_back(0);
    out.push_back(0);
    // Resumes where the old chunk ended, according to its own size. With a 40-byte extensible
    // record the rest moves from offset 60 to 38, so the file loses 22 bytes and the RIFF size has
    // to be set again.
    out.insert(out.end(), file.begin() + 20 + size, file.end());
    putLe32(out.data() + 4, static_cast<uint32_t>(out.size() - 8));
    sxtest::writeFile(path, out);
}

// Inputs of every kind decode to what ffmpeg decodes them to, and the header
// says what an independent reader finds.
TEST(WavStageSource, DecodesLikeFfmpeg) {
    // One input file and the way to make it. The first word of make selects the tool. outChannels
    // and ffmpegOptions have to agree: a case that asks for 2 channels also needs "-ac 2", or the
    // two decodes differ in length. tolerance is the largest difference allowed per 16-bit sample,
    // and 0 demands exact equality.
    struct Case {
        const char* name;
        int rate, channels, bits;
        const char* make;   // ffmpeg codec options, "sox ..." options, or "avi ..."
        uint16_t plainTag;  // rewrite the format chunk with this tag (0: keep)
        const char* ffmpegOptions;
        uint16_t outChannels;
        int tolerance;
    };
    const Case cases[] = {
        {"pcm16", 44100, 2, 16, "-c:a pcm_s16le", 0, "", 0, 0},
        {"ima", 22050, 1, 16, "-c:a adpcm_ima_wav", 0, "", 0, 0},
        {"msadpcm", 44100, 2, 16, "-c:a adpcm_ms", 0, "", 0, 0},
        {"alaw", 8000, 1, 16, "-c:a pcm_alaw", 0, "", 0, 0},
        {"mulaw", 8000, 2, 16, "-c:a pcm_mulaw", 0, "", 0, 0},
        {"gsm", 8000, 1, 16, "sox -e gsm-full-rate", 0, "", 0, 0},
        {"float-extensible", 44100, 2, 16, "-c:a pcm_f32le", 0, "", 0, 0},
        {"float", 32000, 1, 16, "-c:a pcm_f32le", 3, "", 0, 0},
        {"24-bit-extensible", 48000, 2, 24, "-c:a pcm_s24le", 0, "", 0, 1},
        {"24-bit", 48000, 1, 24, "-c:a pcm_s24le", 1, "", 0, 1},
        {"extensible-6ch-to-stereo", 44100, 6, 16, "sox", 0, "-ac 2", 2, 1},
        {"mp3", 44100, 2, 16, "-c:a libmp3lame -b:a 128k", 0, "", 0, 0},
        {"mp2", 48000, 2, 16, "-c:a mp2", 0, "", 0, 0},
        {"avi", 22050, 2, 16, "avi -c:a pcm_s16le", 0, "", 0, 0},
        {"avi-ima", 22050, 1, 16, "avi -c:a adpcm_ima_wav", 0, "", 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tone = dir.file(std::string(c.name) + "-tone.wav");
        const std::string in = dir.file(std::string(c.name) + "-in.wav");
        const std::string out = dir.file(std::string(c.name) + "-out.wav");
        sxtest::makeTone(tone, c.rate, c.channels, c.bits, 0.6);
        const std::string make = c.make;
        // The exact match must come before the prefix test, which "sox" alone would pass as well.
        // Here the tone is already the wanted input and is just copied.
        if (make == "sox") {
            sxtest::mustRun("cp " + sxtest::quote(tone) + " " + sxtest::quote(in));
        } else if (make.rfind("sox", 0) == 0) {
            // The options stand after the tone and before the output name, so sox applies them to
            // the file it writes. substr(3) keeps the leading space that separates them.
            sxtest::mustRun("sox " + sxtest::quote(tone) + make.substr(3) + " " +
                            sxtest::quote(in) + " 2>&1");
        } else if (make.rfind("avi", 0) == 0) {
            // The generated video has no end of its own, so -shortest stops the file with the
            // tone. The name still ends in .wav, which means that the stage has to recognise an
            // AVI by its content.
            sxtest::mustRun("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=5 -i " +
                            sxtest::quote(tone) + " -shortest -c:v mjpeg " + make.substr(3) +
                            " -f avi " + sxtest::quote(in) + " 2>&1");
        } else {
            sxtest::mustRun("ffmpeg -v error -y -i " + sxtest::quote(tone) + " " + make +
                            " -f wav " + sxtest::quote(in) + " 2>&1");
        }
        // The tag is rewritten before either decoder runs, so the stage and ffmpeg read the same
        // file.
        if (c.plainTag != 0) {
            plainFormat(in, c.plainTag);
        }
        Request request;
        request.channels = c.outChannels;
        ASSERT_EQ(convertFile(in, out, request), S_OK);
        const std::vector<uint8_t> file = sxtest::readFile(out);
        ASSERT_GE(file.size(), 44u);
        EXPECT_EQ(getLe32(file.data() + 4), file.size() - 8);
        EXPECT_EQ(getLe32(file.data() + 40), file.size() - 44);
        // ffmpeg decodes the input, not the stage's output, so an error in the stage cannot show
        // up on both sides of the comparison.
        const std::vector<int16_t> theirs = ffmpegPcm(in, c.ffmpegOptions);
        sxtest::expectSamplesWithin(sxtest::samples16(sxtest::readWave(out).data), theirs,
                                    c.tolerance);
        const uint32_t channels = c.outChannels != 0 ? c.outChannels : c.channels;
        // theirs counts the samples of all channels together, while sox reports frames, hence the
        // division.
        EXPECT_EQ(info(out, "-s"), std::to_string(theirs.size() / channels) + "\n");
        EXPECT_EQ(info(out, "-c"), std::to_string(channels) + "\n");
    }
}

// Identical formats copy the data bytes; rate, channel and width changes give
// the lengths of the converter.
TEST(WavStageSource, FormatChanges) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    sxtest::makeTone(in, 44100, 2, 16, 1.0);
    const std::vector<uint8_t> input = sxtest::readFile(in);
    const std::string out = dir.file("out.wav");
    // With the default request the target equals the suggested PCM for this 16-bit file, so the
    // writer has nothing to convert.
    ASSERT_EQ(convertFile(in, out, Request{}), S_OK);
    const std::vector<uint8_t> copy = sxtest::readFile(out);
    // sox writes a plain 44-byte header for 16-bit stereo.
    ASSERT_EQ(copy.size(), input.size());
    EXPECT_EQ(std::memcmp(copy.data() + 44, input.data() + 44, copy.size() - 44), 0);

    struct Case {
        Request request;
        double frames;  // expected, within 2
        // Channels times bytes per sample, for example 2 * 3 = 6 for 24-bit stereo.
        uint32_t frameBytes;
    };
    const Case cases[] = {
        {{48000, 16, 2, 0}, 48000, 4},
        {{22050, 16, 2, 0}, 22050, 4},
        {{0, 8, 1, 0}, 44100, 1},
        {{0, 16, 1, 0}, 44100, 2},
        {{0, 24, 2, 0}, 44100, 6},
        {{48000, 16, 2, HighQualityResample}, 48000, 4},
        {{8000, 16, 1, HighQualityResample}, 8000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request.rate) + "/" + std::to_string(c.request.bits) + "/" +
                     std::to_string(c.request.channels));
        // The output path is reused, so a result shorter than the one before, such as 22050 Hz
        // after 48000 Hz, has the right size only if the writer cuts the old file off.
        ASSERT_EQ(convertFile(in, out, c.request), S_OK);
        EXPECT_NEAR(static_cast<double>(sxtest::fileSize(out) - 44) / c.frameBytes, c.frames, 2.0);
        // The duration depends on the rate in the header as well as on the data length, so a
        // header that kept 44100 after a rate change would fail here although the size is right.
        const std::string duration = info(out, "-D");
        EXPECT_NEAR(std::stod(duration), 1.0, 0.001);
    }
}

// The position is the read position in milliseconds, in 64-bit arithmetic.
TEST(WavStageSource, PositionOfALongFile) {
    TempDir dir;
    const std::string in = dir.file("long.wav");
    // 100 seconds of audio, 17640000 bytes. Times 1000 that is 17640000000, more than 32 bits can
    // hold, and divided by 176400 bytes per second it gives the 100000 ms expected below.
    const uint32_t dataBytes = 4410000u * 4;
    {
        uint8_t header[44];
        writeWaveHeader(header, dataBytes, makePcmFormat(44100, 16, 2), 0);
        sxtest::writeFile(in, std::vector<uint8_t>(header, header + 44));
        // Growing the file this way gives it the length its header announces without writing the
        // samples.
        ASSERT_EQ(truncate(in.c_str(), 44 + static_cast<off_t>(dataBytes)), 0);  // zeros, sparse
    }
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    CollectStage capture;
    WavStage reader;
    ASSERT_EQ(reader.open(nullptr, &format, kDefaultBufferSize, DualString(in.c_str()),
                          DualString(), 0, &capture, 0),
              S_OK);
    EXPECT_EQ(reader.currentPosition(), 100000u);
    EXPECT_EQ(capture.bytes.size(), dataBytes);
}

// Paused, the source reads nothing; cancelled while paused, it reads one more
// block, which is not passed on, and the open ends normally.
TEST(WavStageSource, PauseAndCancel) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    sxtest::makeTone(in, 44100, 2, 16, 1.0);
    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    WavStage reader;
    std::atomic<uint32_t> pausedAt{0};
    // Declared outside the callback so that the thread started there can be joined after open
    // returns.
    std::thread control;
    CollectStage capture;
    capture.afterTransform = [&](int n) {
        // The callback runs inside the reader's open, after the third block has arrived. Pausing
        // at this point takes effect before a fourth block can be read.
        if (n == 3) {
            reader.togglePause();
            // A second thread is needed because the thread in open stays in the pause until
            // somebody cancels.
            control = std::thread([&] {
                pausedAt = reader.currentPosition();
                // Leaves time for further reads to show up in the position if the pause did not
                // hold.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                EXPECT_EQ(reader.currentPosition(), pausedAt.load());
                reader.cancel();
            });
        }
    };
    ASSERT_EQ(reader.open(nullptr, &format, kDefaultBufferSize, DualString(in.c_str()),
                          DualString(), 0, &capture, 0),
              S_OK);
    control.join();
    // Three blocks arrived, though four were read. At 176400 bytes per second the position
    // therefore goes from 174 ms during the pause to 232 ms at the end (40960000 / 176400).
    EXPECT_EQ(capture.bytes.size(), 3u * 10240);
    // The block read after the cancel counts in the position.
    EXPECT_EQ(reader.currentPosition(), 4u * 10240 * 1000 / 176400);
    EXPECT_GT(pausedAt.load(), 0u);
}

TEST(WavStageSource, EmptyData) {
    TempDir dir;
    const std::string in = dir.file("empty.wav");
    const std::string out = dir.file("out.wav");
    uint8_t header[44];
    writeWaveHeader(header, 0, makePcmFormat(22050, 16, 1), 0);
    // A data size of 0 reads to the end of the file, which is right there.
    sxtest::writeFile(in, std::vector<uint8_t>(header, header + 44));
    ASSERT_EQ(convertFile(in, out, Request{}), S_OK);
    // No samples reach the writer, yet it leaves a complete header behind that sox accepts.
    EXPECT_EQ(sxtest::fileSize(out), 44u);
    EXPECT_EQ(info(out, "-s"), "0\n");
}

// Bad input: a clean failure or a clean end of data, never more.
TEST(WavStageSource, BadInput) {
    TempDir dir;
    const std::string good = dir.file("good.wav");
    sxtest::makeTone(good, 8000, 1, 16, 0.3);
    const std::vector<uint8_t> file = sxtest::readFile(good);
    // Returns the good file with some bytes overwritten in place. The patch must lie within the
    // file, since the copy is not enlarged.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = file;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<long>(at));
        return copy;
    };
    // Offset 34 holds the bits per sample, the last two bytes of the 16-byte format record.
    std::vector<uint8_t> fmt14 = file;
    // fmt of 14 bytes: the chunk shrinks and the data chunk follows it.
    fmt14.erase(fmt14.begin() + 34, fmt14.begin() + 36);
    putLe32(fmt14.data() + 16, 14);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        HRESULT result;
        uint64_t outputData;
    };
    // The patched offsets are 20 for the format tag, 22 for the channels, 24 for the rate and 40
    // for the data size. The bytes 00 00 10 00 give a data size of 1048576, far more than 0.3
    // seconds at 8000 Hz; the data then ends with the file and the conversion succeeds.
    const Case cases[] = {
        {"truncated header", std::vector<uint8_t>(file.begin(), file.begin() + 30), -1, 0},
        {"a format chunk of 14 bytes", fmt14, -1, 0},
        {"a data chunk longer than the file", with(40, {0x00, 0x00, 0x10, 0x00}), S_OK,
         file.size() - 44},
        {"garbage", std::vector<uint8_t>(5000, 0x5A), -1, 0},
        {"empty", {}, -1, 0},
        {"zero channels", with(22, {0, 0}), -1, 0},
        {"zero rate", with(24, {0, 0, 0, 0}), -1, 0},
        {"unknown format tag", with(20, {0x34, 0x12}), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("bad.wav");
        const std::string out = dir.file("out.wav");
        // Removes the output of the previous case, so the size checked below cannot come from an
        // older file.
        std::remove(out.c_str());
        sxtest::writeFile(in, c.bytes);
        EXPECT_EQ(convertFile(in, out, Request{}), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(sxtest::fileSize(out), 44 + c.outputData);
        }
    }
    // An AVI file without an audio stream.
    const std::string video = dir.file("video.avi");
    sxtest::mustRun("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=5 -t 0.4 -c:v mjpeg " +
                    sxtest::quote(video) + " 2>&1");
    // The default Request reaches neither a chain nor a result here: with no audio stream, and
    // below with no file at all, the answer is the same -1.
    EXPECT_EQ(convertFile(video, dir.file("out.wav"), Request{}), -1);
    EXPECT_EQ(convertFile(dir.file("missing.wav"), dir.file("out.wav"), Request{}), -1);
}

}  // namespace
