// Playback through SXConvertFile and `sxconvert play` into ALSA's file plugin,
// which writes what it is given to a file: the captured PCM must be exactly
// what the library's own conversion to WAV gives.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "conversion.h"
#include "test_support.h"
#include "wave_file.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::Request;
using sxtest::TempDir;

// Sends playback to a capture file through ALSA's file plugin.
void captureInto(const std::string& capture) {
    // The last argument 1 overwrites a value already set. Both variables stay set for the whole
    // test process, so a later test that depends on the device has to set its own or remove this
    // one.
    setenv("SXCONVERT_AUDIO_DRIVER", "alsa", 1);
    setenv("SXCONVERT_AUDIO_DEVICE", ("file:FILE=" + capture + ",FORMAT=raw").c_str(), 1);
}

// Sets nothing but the output type. Rate, channels and bits keep Request's defaults, and the
// playback tests compare the result with a WAV conversion in the input's own format.
Request playback() {
    Request r;
    r.outputType = SX_OUTPUT_PLAYBACK;
    return r;
}

// What the library writes for `input` as a WAV file of the given PCM.
std::vector<uint8_t> convertedPcm(const TempDir& dir, const std::string& input, int rate,
                                  int channels, int bits) {
    // The file stays in the caller's directory after the return, so a test that lists the
    // directory afterwards has to expect converted.wav.
    const std::string wav = dir.file("converted.wav");
    Request r;
    r.rate = static_cast<uint32_t>(rate);
    r.channels = static_cast<uint16_t>(channels);
    r.bits = static_cast<uint16_t>(bits);
    // The checks here are EXPECT and not ASSERT because a fatal assertion needs a function
    // returning void, and this one returns the samples.
    EXPECT_EQ(sxtest::convert(input, wav, r), 0);
    const sxtest::WaveFile file = sxtest::readWave(wav);
    // A raw capture has no header, so equal bytes say nothing about the format they were meant
    // for. Checking rate, channels and bits here ties the bytes to one format before a caller
    // compares them.
    EXPECT_EQ(file.format.nSamplesPerSec, static_cast<uint32_t>(rate));
    EXPECT_EQ(file.format.nChannels, channels);
    EXPECT_EQ(file.format.wBitsPerSample, bits);
    return file.data;
}

// Runs body with standard error going to a file; returns what was written.
template <typename Body>
std::string standardErrorOf(const TempDir& dir, Body body) {
    // The file is created inside dir, so callers that compare directory listings must take
    // stderr.txt out first.
    const std::string path = dir.file("stderr.txt");
    // Text still buffered from before must reach the old destination; without this flush it would
    // end up in the file and be taken for output of body.
    fflush(stderr);
    // The swap is made on the descriptor and not on the stream, so text written by libraries in
    // this process is caught too. The duplicate keeps the original open for the way back.
    const int saved = dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    ::close(file);
    body();
    // Flushed while the descriptor still points at the file; after the restore, buffered text
    // would go to the real standard error and be missing from the result.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    const std::vector<uint8_t> bytes = sxtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Checks the measuring method without the library: aplay sends a known file through the same
// plugin, so if this test fails, differences found by the other captures prove nothing about the
// library.
TEST(Playback, TheFilePluginCapturesExactlyTheBytesGiven) {
    // 44096 frames, a whole number of aplay's periods, so it adds no padding.
    TempDir dir;
    const std::string wav = dir.file("tone.wav");
    mustRun("sox -r 44100 -c 2 -n -b 16 -t wavpcm " + quote(wav) +
            " synth 44096s sine 440 sine 660 vol 0.5 2>&1");
    const std::string capture = dir.file("cap.raw");
    mustRun("aplay -q -D " + quote("file:FILE=" + capture + ",FORMAT=raw") + " " + quote(wav) +
            " 2>&1");
    const std::vector<uint8_t> data = sxtest::readWave(wav).data;
    // Two channels of 16 bits make 4 bytes a frame, so 44096 frames are 176384 bytes. This also
    // rules out that two empty buffers are compared below.
    ASSERT_EQ(data.size(), 44096u * 4);
    EXPECT_TRUE(sxtest::readFile(capture) == data);
}

// For each row a tone is made, encoded if the row says so, converted to WAV for the expected
// samples, and then played into a capture. Both results come from the same input file, so losses
// in the encoder do not matter.
TEST(Playback, EveryInputPlaysThePcmItsConversionToWavGives) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        int bits;
        // Makes IN (a WAV file of the tone) into OUT; empty: IN is played.
        const char* encoder;
    };
    // Rate, channels and bits describe the tone that is made and also the PCM expected back, so a
    // row can only use an encoder that keeps the rate and channel count.
    const Case cases[] = {
        {"mono8.wav", 22050, 1, 8, ""},
        {"stereo8.wav", 22050, 2, 8, ""},
        {"mono16.wav", 22050, 1, 16, ""},
        {"stereo16.wav", 22050, 2, 16, ""},
        {"mono8.wav", 44100, 1, 8, ""},
        {"stereo8.wav", 44100, 2, 8, ""},
        {"mono16.wav", 44100, 1, 16, ""},
        {"stereo16.wav", 44100, 2, 16, ""},
        // Compressed WAV files play decoded, as they convert.
        {"ima.wav", 22050, 1, 16, "sox IN -e ima-adpcm OUT"},
        {"ima.wav", 44100, 2, 16, "sox IN -e ima-adpcm OUT"},
        {"ms.wav", 22050, 1, 16, "sox IN -e ms-adpcm OUT"},
        {"ms.wav", 44100, 2, 16, "sox IN -e ms-adpcm OUT"},
        {"alaw.wav", 8000, 1, 16, "sox IN -e a-law OUT"},
        {"mulaw.wav", 44100, 2, 16, "sox IN -e u-law OUT"},
        {"gsm.wav", 8000, 1, 16, "sox IN -e gsm-full-rate OUT"},
        {"mono.mp3", 22050, 1, 16, "lame --quiet -m m -b 64 IN OUT"},
        {"stereo.mp3", 22050, 2, 16, "lame --quiet -m j -b 96 IN OUT"},
        {"mono.mp3", 44100, 1, 16, "lame --quiet -m m -b 96 IN OUT"},
        {"stereo.mp3", 44100, 2, 16, "lame --quiet -m j -b 160 IN OUT"},
        {"mono.ogg", 22050, 1, 16, "oggenc -Q -q 3 -o OUT IN"},
        {"stereo.ogg", 22050, 2, 16, "oggenc -Q -q 3 -o OUT IN"},
        {"mono.ogg", 44100, 1, 16, "oggenc -Q -q 4 -o OUT IN"},
        {"stereo.ogg", 44100, 2, 16, "oggenc -Q -q 4 -o OUT IN"},
        {"mono.wma", 22050, 1, 16, "ffmpeg -v error -i IN -c:a wmav2 -b:a 64k OUT"},
        {"stereo.wma", 22050, 2, 16, "ffmpeg -v error -i IN -c:a wmav2 -b:a 96k OUT"},
        {"mono.wma", 44100, 1, 16, "ffmpeg -v error -i IN -c:a wmav2 -b:a 96k OUT"},
        {"stereo.wma", 44100, 2, 16, "ffmpeg -v error -i IN -c:a wmav2 -b:a 128k OUT"},
        {"mono.ape", 22050, 1, 16, "ape"},
        {"stereo.ape", 22050, 2, 16, "ape"},
        {"mono.ape", 44100, 1, 16, "ape"},
        {"stereo.ape", 44100, 2, 16, "ape"},
        {"mono.flac", 22050, 1, 16, "flac --silent -o OUT IN"},
        {"stereo.flac", 44100, 2, 16, "flac --silent -o OUT IN"},
        {"stereo8.flac", 44100, 2, 8, "flac --silent -o OUT IN"},
        {"mono8.aiff", 22050, 1, 8, "sox IN OUT"},
        {"stereo.aiff", 44100, 2, 16, "sox IN OUT"},
        {"sowt.aifc", 44100, 2, 16, "ffmpeg -v error -i IN -c:a pcm_s16le OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.rate));
        // A new directory for each row, because names such as mono.mp3 occur at two rates and a
        // capture must not survive from the row before.
        TempDir dir;
        const std::string encoder = c.encoder;
        std::string input = dir.file(c.name);
        // Without an encoder the tone is written straight under the input's name, and no second
        // file is made.
        const std::string tone = encoder.empty() ? input : dir.file("tone.wav");
        sxtest::makeTone(tone, c.rate, c.channels, c.bits, 1.3);
        // "ape" is no shell command but a mark: the library itself makes this input from the tone,
        // while the other encoders are run as programs.
        if (encoder == "ape") {
            Request r;
            r.outputType = SX_OUTPUT_APE;
            r.avgBytesPerSec = 2000;
            r.rate = static_cast<uint32_t>(c.rate);
            r.channels = static_cast<uint16_t>(c.channels);
            ASSERT_EQ(sxtest::convert(tone, input, r), 0);
        } else if (!encoder.empty()) {
            mustRun(sxtest::fillInOut(encoder, tone, input) + " 2>&1");
        }
        const std::vector<uint8_t> expected = convertedPcm(dir, input, c.rate, c.channels, c.bits);
        // Two empty buffers would compare equal, so a minimum is required first. The tightest rows
        // are 8-bit mono: 1.3 seconds at 22050 Hz give about 28665 bytes, which is above the 22050
        // asked for.
        ASSERT_GT(expected.size(), static_cast<size_t>(c.rate));

        const std::string capture = dir.file("cap.raw");
        captureInto(capture);
        // An output name is passed although playback has no use for one; the check at the end of
        // the loop shows that no file was made under it.
        EXPECT_EQ(sxtest::convert(input, dir.file("unused.wav"), playback()), 0);
        EXPECT_EQ(SXGetLastError(), 0);
        const std::vector<uint8_t> played = sxtest::readFile(capture);
        // The sizes are compared on their own so that a failure shows both numbers; the comparison
        // of the contents reports only true or false.
        EXPECT_EQ(played.size(), expected.size());
        EXPECT_TRUE(played == expected);
        EXPECT_FALSE(sxtest::exists(dir.file("unused.wav")));
    }
}

// The output name belongs to a file that already exists, so the test would notice the file being
// replaced, truncated or removed, as well as a new file beside it.
TEST(Playback, WithoutASoundOutputTheJobCompletesSilentlyAndTouchesNoFile) {
    TempDir dir;
    const std::string input = dir.file("in.wav");
    sxtest::makeTone(input, 44100, 2, 16, 0.5);
    const std::string output = dir.file("out.wav");
    sxtest::writeFile(output, std::string("an older file"));
    // Taken before standardErrorOf adds its stderr.txt, which is removed from the second listing
    // below.
    const std::vector<std::string> before = sxtest::listDir(dir.path());

    setenv("SXCONVERT_AUDIO_DRIVER", "alsa", 1);
    setenv("SXCONVERT_AUDIO_DEVICE", "nosuchdevice", 1);
    // Starts at a value that is not the success code, so a body that never ran could not pass.
    int32_t result = -2;
    const std::string printed =
        standardErrorOf(dir, [&] { result = sxtest::convert(input, output, playback()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "");
    // The host learns that nothing was heard.
    EXPECT_EQ(SXGetLastError(), SX_W_NO_SOUND_OUTPUT);
    std::vector<std::string> after = sxtest::listDir(dir.path());
    after.erase(std::remove(after.begin(), after.end(), "stderr.txt"), after.end());
    EXPECT_EQ(after, before);
    // The listing compares names alone; reading the file back shows that its contents were left as
    // well.
    const std::vector<uint8_t> kept = sxtest::readFile(output);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older file");
}

// Runs the tool four times and pins its exit status for each outcome: 0 when played, 4 without a
// sound output, 3 for an input that does not exist and 2 for a missing argument.
TEST(Playback, PlayCommand) {
    TempDir dir;
    const std::string input = dir.file("song.mp3");
    const std::string tone = dir.file("tone.wav");
    sxtest::makeTone(tone, 44100, 2, 16, 1.0);
    mustRun("lame --quiet -b 128 " + quote(tone) + " " + quote(input) + " 2>&1");
    const std::string capture = dir.file("cap.raw");
    const std::string play = quote(sxtest::cliPath()) + " play " + quote(input);

    int status = -1;
    const std::string device = quote("file:FILE=" + capture + ",FORMAT=raw");
    // The child inherits this process's environment, where an earlier test may have left
    // SXCONVERT_AUDIO_DEVICE. It is removed so that the capture can only come from the --device
    // option.
    const std::string quiet = sxtest::run(
        "env -u SXCONVERT_AUDIO_DEVICE " + play + " --driver alsa --device " + device + " 2>&1",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(quiet, "");  // no progress line without a terminal
    EXPECT_TRUE(sxtest::readFile(capture) == convertedPcm(dir, input, 44100, 2, 16));

    const std::string none =
        sxtest::run(play + " --driver alsa --device nosuchdevice 2>&1", &status);
    EXPECT_EQ(status, 4);
    EXPECT_NE(none.find("no sound output"), std::string::npos) << none;
    EXPECT_NE(none.find("nosuchdevice"), std::string::npos) << none;

    const std::string missing = sxtest::run(
        quote(sxtest::cliPath()) + " play " + quote(dir.file("gone.ogg")) + " 2>&1", &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(missing.find("gone.ogg"), std::string::npos) << missing;

    sxtest::run(quote(sxtest::cliPath()) + " play 2>&1", &status);
    EXPECT_EQ(status, 2);
    // Compares the whole directory: the capture, the WAV that convertedPcm left, and the two
    // inputs. None of the failing calls may add a file, gone.ogg included.
    EXPECT_EQ(sxtest::listDir(dir.path()),
              (std::vector<std::string>{"cap.raw", "converted.wav", "song.mp3", "tone.wav"}));
}

// A TCP listener on 127.0.0.1 standing in for a NAS server that turns every
// client away: it notes whether a client sent its connection set-up, and
// answers it with a refusal, which libaudio reports to its caller.
class NasStandIn {
  public:
    // The address is zeroed, so the port is 0 and the system picks a free one, which getsockname
    // then reads back. The socket listens before the constructor returns, so a client that
    // connects at once waits in the queue even if the thread has not polled yet.
    NasStandIn() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
        // Started last, because serve uses fd_ from its first step.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loop, join waits for it, and only then is the socket
    // closed. Closing first would leave serve polling a descriptor that may already belong to
    // something else.
    ~NasStandIn() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    // The thread holds this object's address and the destructor closes the descriptor, so a copy
    // would close it a second time.
    NasStandIn(const NasStandIn&) = delete;
    NasStandIn& operator=(const NasStandIn&) = delete;

    std::string name() const { return "tcp/127.0.0.1:" + std::to_string(port_); }
    bool spokenTo() const { return spokenTo_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd listening = {fd_, POLLIN, 0};
            // The 20 ms limit lets the loop look at stop_ again when no client comes; without it
            // the destructor's join could wait for ever.
            if (poll(&listening, 1, 20) != 1) {
                continue;
            }
            const int client = accept(fd_, nullptr, nullptr);
            // The client's prefix: byte order ('l' or 'B'), versions, the
            // sizes of its authorisation (none here), 12 bytes in all.
            uint8_t prefix[12] = {};
            size_t got = 0;
            pollfd talk = {client, POLLIN, 0};
            // TCP may deliver the 12 bytes in pieces: after a first read of 8, the next asks for
            // the remaining 4. A client that sends nothing for 2 seconds is given up, so it cannot
            // hold the thread.
            while (got < sizeof prefix && poll(&talk, 1, 2000) == 1) {
                const ssize_t n = read(client, prefix + got, sizeof prefix - got);
                // Zero means that the client closed the connection, a negative value that the read
                // failed; either way the prefix stays incomplete and gets no answer.
                if (n <= 0) {
                    break;
                }
                got += static_cast<size_t>(n);
            }
            if (got == sizeof prefix) {
                // Set only after the whole prefix, so a bare connection does not count, and before
                // the refusal is written, so the flag is already up when the client acts on the
                // answer.
                spokenTo_ = true;
                // Not accepted; protocol 2.2; one word of reason.
                const bool little = prefix[0] == 'l';
                // Writes a 16-bit number in the byte order the client announced: 2 becomes 02 00
                // for 'l' and 00 02 otherwise.
                const auto word = [little](uint16_t v, uint8_t* at) {
                    at[little ? 0 : 1] = static_cast<uint8_t>(v & 0xFF);
                    at[little ? 1 : 0] = static_cast<uint8_t>(v >> 8);
                };
                // The second byte is the length of the reason, the 4 letters of "busy". The last
                // word counts the same text in units of 4 bytes, hence 1, so both must change if
                // the text does.
                uint8_t refusal[12] = {0, 4};
                word(2, refusal + 2);
                word(2, refusal + 4);
                word(1, refusal + 6);
                std::memcpy(refusal + 8, "busy", 4);
                EXPECT_EQ(write(client, refusal, sizeof refusal), 12);
            }
            close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    // Written by the test's thread and read by the serving thread; spokenTo_ goes the other way.
    // Both are atomic because no lock is used.
    std::atomic<bool> stop_{false};
    std::atomic<bool> spokenTo_{false};
    std::thread thread_;
};

// The nas module is tried when a NAS server answers, and passed over when
// none does (libaudio would retry for five seconds); either way the tool
// says that no output played the file.
TEST(Playback, TheNasModuleIsTriedWhenAServerAnswers) {
    TempDir dir;
    const std::string input = dir.file("tone.wav");
    sxtest::makeTone(input, 44100, 2, 16, 0.2);
    // AUDIOSERVER names the server to contact. The configured device is removed from the
    // environment, so the run does not depend on tests that set it earlier.
    const auto play = [&](const std::string& server, int* status) {
        return sxtest::run("env -u SXCONVERT_AUDIO_DEVICE AUDIOSERVER=" + server + " " +
                               quote(sxtest::cliPath()) + " play " + quote(input) +
                               " --driver nas 2>&1",
                           status);
    };
    const std::string message = "no sound output for " + input + ": the output module nas";
    std::string gone;
    {
        NasStandIn standIn;
        int status = -1;
        const std::string printed = play(standIn.name(), &status);
        EXPECT_TRUE(standIn.spokenTo());  // the module reached the server
        EXPECT_EQ(status, 4);
        EXPECT_NE(printed.find(message), std::string::npos) << printed;
        gone = standIn.name();
    }
    // The stand-in is gone: its port refuses connections.
    int status = -1;
    const std::string printed = play(gone, &status);
    EXPECT_EQ(status, 4);
    EXPECT_NE(printed.find(message), std::string::npos) << printed;
}

}  // namespace
