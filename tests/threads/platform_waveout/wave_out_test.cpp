// The wave-output layer on a test output with its own clock: the order of
// the callbacks, reset and close, pause, and the refusals.
#include "platform/waveout/wave_out.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_audio_output.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using namespace std::chrono_literals;
using sxtest::eventually;
using Counts = sxtest::FakeAudioOutput::Counts;

struct Message {
    uint32_t message;
    WAVEHDR* header;
    std::thread::id thread;
};

// What the callback was told, in order.
struct Log {
    // The callback runs on the device's thread while the test reads, so messages is touched only
    // with this held.
    std::mutex mutex;
    std::vector<Message> messages;

    // Static, because waveOutOpen takes a plain function address; the Log comes back through the
    // instance value that openDevice passed. param1 is stored as a header for each message, but
    // the tests look at it only for WOM_DONE.
    static void callback(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1,
                         uintptr_t) {
        auto* log = reinterpret_cast<Log*>(instance);
        std::lock_guard<std::mutex> hold(log->mutex);
        log->messages.push_back(
            {message, reinterpret_cast<WAVEHDR*>(param1), std::this_thread::get_id()});
    }
    // Hands out a snapshot, so a test can walk the messages while callbacks go on adding to the
    // log.
    std::vector<Message> copy() {
        std::lock_guard<std::mutex> hold(mutex);
        return messages;
    }
    // Takes the lock through copy(), so it must not be called with the mutex held: std::mutex is
    // not recursive.
    size_t done() {
        size_t n = 0;
        for (const Message& m : copy()) {
            n += m.message == WOM_DONE ? 1 : 0;
        }
        return n;
    }
};

class WaveOutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (size_t i = 0; i < buffers.size(); ++i) {
            // Each buffer is filled with its own value, 1, 2 or 3, so the order in which they were
            // played can be read from the output's bytes. At 16000 bytes a second, 400 bytes last
            // 25 ms.
            data[i].assign(400, static_cast<uint8_t>(i + 1));
            // Clearing the header also clears dwFlags, so each buffer starts unprepared and out of
            // any queue.
            buffers[i] = WAVEHDR{};
            buffers[i].lpData = data[i].data();
            buffers[i].dwBufferLength = 400;
        }
    }

    // Uses EXPECT because the fatal ASSERT macros need a function that returns void; a failed open
    // is recorded and the test goes on.
    HWAVEOUT openDevice() {
        HWAVEOUT device = nullptr;
        EXPECT_EQ(
            waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(&Log::callback),
                        reinterpret_cast<uintptr_t>(&log), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
        return device;
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    void writeAll(HWAVEOUT device) {
        for (WAVEHDR& header : buffers) {
            ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }

    void unprepareAll(HWAVEOUT device) {
        for (WAVEHDR& header : buffers) {
            EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }

    const WAVEFORMATEX format = makePcmFormat(8000, 16, 1);  // 16000 bytes a second
    sxtest::FakeAudioOutput output;
    Log log;
    std::array<std::vector<uint8_t>, 3> data;
    std::array<WAVEHDR, 3> buffers;
};

TEST_F(WaveOutTest, ReportsEachBufferOnceInOrderOnItsOwnThread) {
    HWAVEOUT device = openDevice();
    writeAll(device);
    // The three buffers hold 1200 bytes: 1000 cover the first two (800) and 200 bytes of the
    // third.
    output.advance(1000);
    ASSERT_TRUE(output.waitUntil([&] { return output.playedUnlocked() == 1000; }));
    // Two buffers played, the third partly: it is still the device's.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(log.done(), 2u);
    EXPECT_EQ(waveOutUnprepareHeader(device, &buffers[2], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // The refused close must leave the device usable, since the rest of the test plays on it and
    // expects a single WOM_CLOSE.
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);

    // The last 200 bytes finish the third buffer: 1000 + 200 = 3 * 400.
    output.advance(200);
    ASSERT_TRUE(eventually([&] { return log.done() == 3; }));
    unprepareAll(device);
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    // Nothing is waited for after the close, so WOM_CLOSE has to be in the log when waveOutClose
    // returns. The five messages are one open, three done and one close.
    const std::vector<Message> messages = log.copy();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].message, WOM_OPEN);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[1 + i].message, WOM_DONE);
        EXPECT_EQ(messages[1 + i].header, &buffers[i]);
        EXPECT_NE(messages[1 + i].thread, std::this_thread::get_id());
        // The mask leaves out the other flags: done must be set and in-queue cleared, whatever
        // else the header carries.
        EXPECT_EQ(buffers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    EXPECT_EQ(messages[4].message, WOM_CLOSE);
    std::vector<uint8_t> expected;
    for (const auto& bytes : data) {
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(output.played(), expected);
}

TEST_F(WaveOutTest, ResetReportsEveryQueuedBufferBeforeItReturns) {
    HWAVEOUT device = openDevice();
    writeAll(device);
    // 100 bytes end no buffer, so the three WOM_DONE messages counted below can come only from the
    // reset.
    output.advance(100);
    ASSERT_TRUE(output.waitUntil([&] { return output.playedUnlocked() == 100; }));
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    // Read without waiting: a report that came after waveOutReset returned could be missed here.
    EXPECT_EQ(log.done(), 3u);
    EXPECT_EQ(output.count(&Counts::drops), 1);
    unprepareAll(device);
    // With the clock let go, any data left over from before the reset would now play and show in
    // the counts below.
    output.runFree();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(log.done(), 3u);  // nothing after the reset
    EXPECT_EQ(output.playedBytes(), 100u);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_EQ(log.copy().back().message, WOM_CLOSE);
}

TEST_F(WaveOutTest, PauseHoldsTheBuffersAndRestartPlaysThem) {
    HWAVEOUT device = openDevice();
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    // The pause reaches the sink at some later moment; writing before that could let some bytes
    // play.
    ASSERT_TRUE(output.waitUntil([&] { return output.sinkPaused(); }));
    writeAll(device);
    // The clock no longer holds anything back, so only the pause can keep the played count at 0.
    output.runFree();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(output.playedBytes(), 0u);
    EXPECT_EQ(log.done(), 0u);
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(eventually([&] { return log.done() == 3; }));
    unprepareAll(device);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_EQ(output.count(&Counts::pauses), 1);
    EXPECT_EQ(output.count(&Counts::resumes), 1);
}

TEST_F(WaveOutTest, Refusals) {
    HWAVEOUT device = nullptr;
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        uint32_t deviceId;
        uint32_t flags;
        MMRESULT result;
    };
    WAVEFORMATEX adpcm = makePcmFormat(8000, 16, 1);
    // Only the tag changes; the other fields still describe valid PCM, so the refusal must come
    // from the tag.
    adpcm.wFormatTag = 0x11;
    WAVEFORMATEX fourBits = makePcmFormat(8000, 16, 1);
    fourBits.wBitsPerSample = 4;
    WAVEFORMATEX badAlign = makePcmFormat(8000, 16, 2);
    // 16-bit stereo needs 2 * 16 / 8 = 4 bytes a frame, so 2 contradicts the other fields.
    badAlign.nBlockAlign = 2;
    const Case cases[] = {
        {"not PCM", adpcm, WAVE_MAPPER, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"4 bits", fourBits, WAVE_MAPPER, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"block align", badAlign, WAVE_MAPPER, CALLBACK_NULL, WAVERR_BADFORMAT},
        {"device 3", format, 3, CALLBACK_NULL, MMSYSERR_BADDEVICEID},
        {"event callback", format, WAVE_MAPPER, 0x00050000u, MMSYSERR_INVALFLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(waveOutOpen(&device, c.deviceId, &c.format, 0, 0, c.flags), c.result);
        EXPECT_EQ(device, nullptr);
    }
    // The refusals above are decided before the audio output is touched.
    EXPECT_EQ(output.count(&Counts::opens), 0);
    // From here the request itself is valid and the output is what fails, which gives a different
    // code.
    output.refuseOpens();
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);

    EXPECT_EQ(waveOutWrite(nullptr, &buffers[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutTest, AnUnpreparedBufferIsRefused) {
    HWAVEOUT device = openDevice();
    // SetUp left the flags at zero and nothing prepared the header.
    EXPECT_EQ(waveOutWrite(device, &buffers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(device, &buffers[0], 8), MMSYSERR_INVALPARAM);
    // The refused write queued nothing, so the close is not held up by a playing buffer.
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_EQ(log.done(), 0u);
}

}  // namespace
