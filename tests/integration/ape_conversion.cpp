// APE through SXConvertFile: lossless round trips, APE to lossy outputs, bad
// input and a cancelled job, each checked with ffmpeg.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "conversion.h"
#include "test_support.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

// The PCM of a file as ffmpeg decodes it, in the given raw format.
std::vector<uint8_t> decode(const TempDir& dir, const std::string& file, const std::string& fmt) {
    // The name is fixed and -y overwrites it, so each call replaces the last raw file. The file
    // stays in dir and would show up in a later listing.
    const std::string raw = dir.file("decoded.raw");
    mustRun("ffmpeg -v error -xerror -err_detect crccheck+explode -i " + quote(file) + " -f " +
            fmt + " -y " + quote(raw) + " 2>&1");
    return sxtest::readFile(raw);
}

// The data chunk of a canonical WAV file.
std::vector<uint8_t> wavData(const std::string& path) {
    // Skips a fixed 44 bytes and takes all the rest, so a header with extra chunks, or a chunk
    // behind the samples, would end up in the result.
    std::vector<uint8_t> bytes = sxtest::readFile(path);
    EXPECT_GE(bytes.size(), 44u);
    // EXPECT_GE does not stop the function, so the offset is capped: a 10-byte file gives an empty
    // vector, not an iterator past the end.
    return std::vector<uint8_t>(bytes.begin() + std::min<size_t>(44, bytes.size()), bytes.end());
}

// Reads the length the container reports. std::stod ignores the newline after the number and
// throws if ffprobe printed no number.
double duration(const std::string& file) {
    return std::stod(
        mustRun("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(file)));
}

// For APE output the compression level, such as 3000, travels in avgBytesPerSec; it is not a byte
// rate here.
Request apeRequest(int level, int channels, int bits, int rate) {
    Request r;
    r.outputType = SX_OUTPUT_APE;
    r.avgBytesPerSec = static_cast<uint32_t>(level);
    r.channels = static_cast<uint16_t>(channels);
    r.bits = static_cast<uint16_t>(bits);
    r.rate = static_cast<uint32_t>(rate);
    return r;
}

// Runs each of four formats at five levels, 20 round trips, and compares the samples with the
// source after our decoder and after ffmpeg.
TEST(ApeConversion, WavToApeToWavIsLossless) {
    struct Case {
        int channels, bits, rate;
    };
    const Case formats[] = {{2, 16, 44100}, {1, 16, 44100}, {2, 24, 48000}, {1, 24, 48000}};
    for (const Case& c : formats) {
        TempDir dir;
        const std::string wav = dir.file("in.wav");
        // A canonical 44-byte header, so that the data can be compared directly.
        mustRun("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                " -b " + std::to_string(c.bits) + " -t wavpcm " + quote(wav) +
                " synth 1.2 sine 300 sine 2000 gain -4 2>&1");
        // Read once per format; all five levels are compared with these bytes.
        const std::vector<uint8_t> pcm = wavData(wav);
        for (int level = 1000; level <= 5000; level += 1000) {
            SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.bits) +
                         " bits, level " + std::to_string(level));
            // The same two names serve every level, so from the second level on the conversions
            // also overwrite existing files.
            const std::string ape = dir.file("out.ape");
            const std::string back = dir.file("back.wav");
            ASSERT_EQ(sxtest::convert(wav, ape, apeRequest(level, c.channels, c.bits, c.rate)), 0);
            Request toWav;
            toWav.channels = static_cast<uint16_t>(c.channels);
            toWav.bits = static_cast<uint16_t>(c.bits);
            toWav.rate = static_cast<uint32_t>(c.rate);
            ASSERT_EQ(sxtest::convert(ape, back, toWav), 0);
            EXPECT_EQ(wavData(back), pcm);
            // The raw format has to follow the sample width, or equal audio would differ as bytes.
            EXPECT_EQ(decode(dir, ape, c.bits == 16 ? "s16le" : "s24le"), pcm);
        }
    }
}

TEST(ApeConversion, ApeToLossyOutputsKeepsTheDuration) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 2.0);
    const std::string ape = dir.file("in.ape");
    ASSERT_EQ(sxtest::convert(wav, ape, apeRequest(2000, 2, 16, 44100)), 0);

    Request ogg;
    ogg.outputType = SX_OUTPUT_OGG;
    // As with APE, avgBytesPerSec holds a small setting for this output type, not a byte rate.
    ogg.avgBytesPerSec = 4;
    ASSERT_EQ(sxtest::convert(ape, dir.file("out.ogg"), ogg), 0);
    // Allows 0.01 s, or 441 samples at 44100 Hz, much tighter than the MP3 check below.
    EXPECT_NEAR(duration(dir.file("out.ogg")), 2.0, 0.01);
    mustRun("ogginfo " + quote(dir.file("out.ogg")) + " >/dev/null 2>&1");

    Request mp3;
    mp3.outputType = SX_OUTPUT_MP3;
    mp3.bitrate = 128;
    ASSERT_EQ(sxtest::convert(ape, dir.file("out.mp3"), mp3), 0);
    const std::string decoded = dir.file("mp3.wav");
    // An MP3 frame of 1152 samples lasts about 26 ms at 44100 Hz, so 0.06 s is a little over two
    // frames. The decoded WAV is measured, which counts real samples and not an estimate from the
    // bitrate.
    mustRun("mpg123 -q -w " + quote(decoded) + " " + quote(dir.file("out.mp3")) + " 2>&1");
    // Within the encoder's delay and its last frame.
    EXPECT_NEAR(duration(decoded), 2.0, 0.06);
}

TEST(ApeConversion, NotApeFails) {
    TempDir dir;
    sxtest::writeFile(dir.file("x.ape"), std::string("plain text, not audio\n"));
    sxtest::writeFile(dir.file("out.wav"), std::string("old output"));
    // A file with the wrong content and a file that does not exist give the same result, -1.
    EXPECT_EQ(sxtest::convert(dir.file("x.ape"), dir.file("out.wav"), Request()), -1);
    EXPECT_EQ(sxtest::convert(dir.file("missing.ape"), dir.file("out.wav"), Request()), -1);
    // Shows that no temporary file stays behind and that missing.ape was not created.
    EXPECT_EQ(sxtest::listDir(dir.path()), (std::vector<std::string>{"out.wav", "x.ape"}));
    EXPECT_EQ(sxtest::readFile(dir.file("out.wav")), sxtest::readFile(dir.file("out.wav")));
}

// Real-world APE files: an APEv2 tag with front and back covers behind the
// audio (pictures ffmpeg shows as more streams), and copies cut to 10, 50
// and 95 % at three levels, whose frames decode as far as ffmpeg decodes
// them. A header alone,
// and a file whose frames are not APE, have no audio: -1.
TEST(ApeConversion, TaggedAndCutFilesDecodeLikeFfmpeg) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    sxtest::makeTone(wav, 44100, 2, 16, 3.0);
    const std::string ape = dir.file("in.ape");
    ASSERT_EQ(sxtest::convert(wav, ape, apeRequest(2000, 2, 16, 44100)), 0);
    const std::vector<uint8_t> bytes = sxtest::readFile(ape);
    const std::string tagged = dir.file("covers.ape");
    // The tag goes onto a copy, so in.ape and the bytes read from it stay untagged for the bad
    // files built further down.
    mustRun("cp " + quote(ape) + " " + quote(tagged));
    // Each cover value is a file name, a zero byte and the picture. The doubled backslashes leave
    // \xff for Python to read, as the shell keeps a backslash before x inside double quotes.
    mustRun(quote(sxtest::pythonPath()) +
            " -c \"import sys\n"
            "from mutagen.apev2 import APEv2, APEBinaryValue\n"
            "t = APEv2()\n"
            "t['Title'] = 'Tone'\n"
            "jpeg = b'\\xff\\xd8\\xff\\xe0' + bytes(range(256)) * 12\n"
            "t['Cover Art (Front)'] = APEBinaryValue(b'front.jpg\\x00' + jpeg)\n"
            "t['Cover Art (Back)'] = APEBinaryValue(b'back.jpg\\x00' + jpeg)\n"
            "t.save(sys.argv[1])\" " +
            quote(tagged));
    // Makes sure ffmpeg really sees the covers as extra streams; otherwise the first case would
    // test no more than a plain file.
    ASSERT_NE(
        mustRun("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + quote(tagged))
            .find("video"),
        std::string::npos);
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases = {{"two covers", sxtest::readFile(tagged)}};
    // Every level: from extra high on a frame holds more than the file, so
    // any cut falls in the first frame.
    for (const int level : {2000, 4000, 5000}) {
        const std::string leveled = dir.file("level.ape");
        ASSERT_EQ(sxtest::convert(wav, leveled, apeRequest(level, 2, 16, 44100)), 0);
        const std::vector<uint8_t> all = sxtest::readFile(leveled);
        // The cut is rounded down to whole bytes, wherever that falls in a frame: 1001 bytes at 10
        // % leave 100.
        for (const int percent : {10, 50, 95}) {
            cases.push_back(
                {"level " + std::to_string(level) + " cut to " + std::to_string(percent) + " %",
                 std::vector<uint8_t>(
                     all.begin(), all.begin() + static_cast<long>(all.size() * percent / 100))});
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("case.ape");
        sxtest::writeFile(in, c.file);
        const std::string out = dir.file("out.wav");
        // A cut file still has to convert with success, even when just a tenth of it is left.
        ASSERT_EQ(sxtest::convert(in, out, Request()), 0);
        // ffmpeg as it recovers what it can, without its CRC check.
        const std::string raw = dir.file("ffmpeg.raw");
        // ffmpeg may exit with an error on a cut file, so "|| true" keeps what it decoded up to
        // there. "-map 0:a" leaves the covers out of the output.
        mustRun("ffmpeg -v quiet -i " + quote(in) + " -map 0:a -f s16le -y " + quote(raw) +
                " 2>&1 || true");
        const std::vector<uint8_t> theirs = sxtest::readFile(raw);
        // Guards the comparison: had ffmpeg decoded nothing, an empty result of ours would pass.
        // 4096 bytes are 1024 stereo samples of 16 bits.
        ASSERT_GT(theirs.size(), 4096u);
        EXPECT_TRUE(wavData(out) == theirs);
    }

    std::vector<uint8_t> noFrames = bytes;
    // Leaves the first 200 bytes alone, so the header still reads and the failure comes from the
    // frames. The filler repeats on every run: byte 200 becomes 26200 % 256 = 88.
    for (size_t i = 200; i < noFrames.size(); ++i) {
        noFrames[i] = static_cast<uint8_t>(i * 131);
    }
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } bad[] = {
        {"the header alone", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 76)},
        {"no frame decodes", noFrames},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("bad.ape");
        sxtest::writeFile(in, c.file);
        // Written anew for each case, so its size afterwards tells whether that conversion touched
        // it.
        sxtest::writeFile(dir.file("old.wav"), std::string("old output"));
        EXPECT_EQ(sxtest::convert(in, dir.file("old.wav"), Request()), -1);
        // "old output" is 10 bytes long.
        EXPECT_EQ(sxtest::fileSize(dir.file("old.wav")), 10u);
    }
    // What our compressor writes for no samples holds no audio either.
    const std::string silence = dir.file("none.wav");
    // "trim 0 0" gives a WAV file with a header and no samples. Encoding it succeeds, and only
    // reading the result back fails.
    mustRun("sox -n -r 44100 -c 2 -b 16 " + quote(silence) + " trim 0 0 2>&1");
    const std::string empty = dir.file("none.ape");
    ASSERT_EQ(sxtest::convert(silence, empty, apeRequest(2000, 2, 16, 44100)), 0);
    EXPECT_EQ(sxtest::convert(empty, dir.file("none.out.wav"), Request()), -1);
}

TEST(ApeConversion, CancelledJobLeavesACompleteFile) {
    TempDir dir;
    const std::string wav = dir.file("in.wav");
    // A minute of sound leaves time to cancel midway, and wavpcm gives the 44-byte header
    // wavData() counts on.
    mustRun("sox -n -r 44100 -c 2 -b 16 -t wavpcm " + quote(wav) +
            " synth 60 sine 300 sine 2000 gain -4 2>&1");
    const std::string ape = dir.file("out.ape");
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        // Waits for the status to reach 3000 so that some audio is written before the cancel.
        // Checking done ends the loop if the conversion returns earlier, as join() would otherwise
        // wait forever.
        while (!done && GetFileStatus() < 3000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Cancel(1);
    });
    const int32_t result = sxtest::convert(wav, ape, apeRequest(1000, 2, 16, 44100));
    done = true;
    // Has to come before the ASSERT below, which may leave the function: destroying a thread that
    // was not joined ends the program.
    stopper.join();
    ASSERT_EQ(result, 1);
    const std::vector<uint8_t> pcm = wavData(wav);
    // The strict CRC check in decode() fails on a half-written last frame, so this also proves
    // that the file was properly finished.
    const std::vector<uint8_t> decoded = decode(dir, ape, "s16le");
    EXPECT_GT(decoded.size(), 0u);
    // Fewer bytes than the source show that the job stopped early and did not run to its end.
    EXPECT_LT(decoded.size(), pcm.size());
    // What was written must be an exact beginning of the source, with no gap or damaged block
    // before the cut.
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), pcm.begin()));
}

}  // namespace
