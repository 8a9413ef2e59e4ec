// The wave-output layer of the Windows build (the system's waveOut) under
// Wine: the contract of platform/waveout/wave_out.h. run.sh runs these once
// without a sound driver and once with Wine's ALSA driver on a file.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/waveout/wave_out.h"
#include "util/wave_header.h"

namespace {

// What callback() records for one device. It can be called on a thread other than the test's, so
// the fields are reached under the lock while the device is open. done and threads grow together:
// threads[i] is the thread that reported done[i].
struct Calls {
    std::mutex lock;
    std::vector<uint32_t> messages;
    std::vector<WAVEHDR*> done;
    std::vector<std::thread::id> threads;
    bool closed = false;
    bool afterClose = false;
};

// instance is the Calls pointer that open() handed to waveOutOpen; for WOM_DONE, param1 is the
// finished header.
void callback(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* calls = reinterpret_cast<Calls*>(instance);
    std::lock_guard<std::mutex> hold(calls->lock);
    calls->afterClose = calls->afterClose || calls->closed;
    calls->messages.push_back(message);
    if (message == WOM_DONE) {
        calls->done.push_back(reinterpret_cast<WAVEHDR*>(param1));
        calls->threads.push_back(std::this_thread::get_id());
    }
}

const WAVEFORMATEX kFormat = makePcmFormat(44100, 16, 2);

// The device keeps the raw pointer to calls, so calls must live until waveOutClose has returned.
MMRESULT open(HWAVEOUT* device, Calls* calls) {
    return waveOutOpen(device, WAVE_MAPPER, &kFormat, reinterpret_cast<uintptr_t>(&callback),
                       reinterpret_cast<uintptr_t>(calls), CALLBACK_FUNCTION);
}

TEST(WaveOut, WithoutADeviceTheOpenFailsAndNothingIsCalled) {
    Calls calls;
    HWAVEOUT device = nullptr;
    const MMRESULT r = open(&device, &calls);
    if (r == MMSYSERR_NOERROR) {
        // Closed before the skip leaves the function, because the device still points to the local
        // calls.
        waveOutClose(device);
        GTEST_SKIP() << "a sound device is there";
    }
    EXPECT_TRUE(r == MMSYSERR_BADDEVICEID || r == MMSYSERR_NODRIVER) << r;
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(calls.messages.empty());
}

// Buffers written to a paused device are all reported done inside
// waveOutReset, on the caller's thread; the device is closed only once they
// are back, and calls nothing after that.
TEST(WaveOut, ResetReportsEveryBufferBeforeItReturns) {
    Calls calls;
    HWAVEOUT device = nullptr;
    if (open(&device, &calls) != MMSYSERR_NOERROR) {
        GTEST_SKIP() << "no sound device";
    }
    // Paused before the first write, so no buffer can finish by playing; the three reports then
    // come from the reset alone.
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    // Three buffers of 17640 bytes. At 44100 frames a second and 4 bytes a frame, each is a tenth
    // of a second of silence.
    std::vector<uint8_t> audio(3 * 17640, 0);
    WAVEHDR headers[3] = {};
    for (int i = 0; i < 3; ++i) {
        headers[i].lpData = audio.data() + i * 17640;
        headers[i].dwBufferLength = 17640;
        ASSERT_EQ(waveOutPrepareHeader(device, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // All three headers are still queued, so neither a header nor the device can be released yet.
    // Both refusals must leave the device usable for the reset.
    EXPECT_EQ(waveOutUnprepareHeader(device, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    {
        // The lock is let go at the end of this block: waveOutClose below leads to callback(),
        // which takes the same mutex and would hang if it were still held here.
        std::lock_guard<std::mutex> hold(calls.lock);
        // Fatal, because the loop indexes done and threads up to 2.
        ASSERT_EQ(calls.done.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(calls.done[i], &headers[i]);
            EXPECT_NE(headers[i].dwFlags & WHDR_DONE, 0u);
            EXPECT_EQ(calls.threads[i], std::this_thread::get_id());
        }
    }
    for (WAVEHDR& header : headers) {
        EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    std::lock_guard<std::mutex> hold(calls.lock);
    calls.closed = true;
    // The whole sequence is WOM_OPEN, three times WOM_DONE, then WOM_CLOSE.
    EXPECT_EQ(calls.messages.front(), WOM_OPEN);
    EXPECT_EQ(calls.messages.back(), WOM_CLOSE);
    EXPECT_FALSE(calls.afterClose);
}

TEST(WaveOut, BadArgumentsChangeNothing) {
    Calls calls;
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, 7, &kFormat, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &kFormat, 0, 0, 0x00050000u), MMSYSERR_INVALFLAG);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &kFormat, 0, 0, CALLBACK_NULL),
              MMSYSERR_INVALPARAM);
    // The refused opens left the handle as it was.
    EXPECT_EQ(device, nullptr);
    WAVEHDR header{};
    // The header was never prepared either, but the error expected is the one for the handle.
    EXPECT_EQ(waveOutWrite(nullptr, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

}  // namespace
