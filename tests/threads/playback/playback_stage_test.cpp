// The playback stage against a test output with a clock of its own: the
// queue and device limits, the wait a cancel ends, pause, play-out and reset.
#include "formats/playback/playback_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_audio_output.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using namespace std::chrono_literals;
using sxtest::eventually;
using Counts = sxtest::FakeAudioOutput::Counts;

// 50 ms of CD audio.
constexpr uint32_t kChunk = 8820;

class PlaybackStageTest : public ::testing::Test {
  protected:
    void TearDown() override {
        output.runFree();
        if (stage != nullptr) {
            stage->close();
        }
    }

    void open() {
        ASSERT_EQ(stage->open(&format, nullptr, kDefaultBufferSize, DualString(), DualString(), 0,
                              nullptr, 0),
                  S_OK);
    }

    // Chunk number n: kChunk bytes of the value n.
    std::vector<uint8_t> chunkBytes(int n) const {
        return std::vector<uint8_t>(kChunk, static_cast<uint8_t>(n));
    }

    HRESULT flush(int n) {
        PcmBuffer buffer;
        const std::vector<uint8_t> bytes = chunkBytes(n);
        buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const HRESULT r = stage->flush(buffer);
        EXPECT_EQ(buffer.size(), 0u);
        return r;
    }

    std::vector<uint8_t> chunks(int first, int last) const {
        std::vector<uint8_t> all;
        for (int n = first; n <= last; ++n) {
            const std::vector<uint8_t> bytes = chunkBytes(n);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        return all;
    }

    bool played(uint64_t bytes) {
        return output.waitUntil([&] { return output.playedUnlocked() >= bytes; });
    }

    // Queues chunks 1 to 7: one on the device, six waiting.
    void fillQueue() {
        for (int n = 1; n <= 7; ++n) {
            ASSERT_EQ(flush(n), S_OK);
        }
        ASSERT_EQ(stage->buffersOnDevice(), 1);
        ASSERT_EQ(stage->queuedChunks(), PlaybackStage::kMaxQueuedChunks);
    }

    // Fills the queue, then flushes chunk 8 on a thread of its own, which
    // sets returned once the flush is back; gives it 30 ms to start waiting.
    std::thread flushBehindAFullQueue(std::atomic<bool>& returned) {
        fillQueue();
        std::thread late([this, &returned] {
            flush(8);
            returned = true;
        });
        std::this_thread::sleep_for(30ms);
        return late;
    }

    const WAVEFORMATEX format = makePcmFormat(44100, 16, 2);
    sxtest::FakeAudioOutput output;
    std::unique_ptr<PlaybackStage> stage = std::make_unique<PlaybackStage>();
};

TEST_F(PlaybackStageTest, ThreeChunksOneWriteAtOnceTwoAfterTheFirstCompletes) {
    open();
    ASSERT_TRUE(stage->deviceOpen());
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(flush(n), S_OK);
    }
    EXPECT_EQ(stage->buffersOnDevice(), 1);
    EXPECT_EQ(stage->queuedChunks(), 2u);

    output.advance(kChunk);
    ASSERT_TRUE(played(kChunk));
    EXPECT_TRUE(eventually([&] { return stage->buffersOnDevice() == 2; }));
    EXPECT_EQ(stage->queuedChunks(), 0u);

    output.advance(2 * kChunk);
    ASSERT_TRUE(played(3 * kChunk));
    EXPECT_TRUE(eventually([&] { return stage->buffersOnDevice() == 0; }));
    EXPECT_EQ(output.played(), chunks(1, 3));
}

TEST_F(PlaybackStageTest, SixQueuedChunksMakeTheNextFlushWait) {
    open();
    std::atomic<bool> returned{false};
    std::thread late = flushBehindAFullQueue(returned);
    EXPECT_FALSE(returned);  // the device has taken nothing yet

    // The first buffer finishes; the device is refilled to five buffers,
    // which makes room in the queue.
    output.advance(kChunk);
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    late.join();
    EXPECT_EQ(stage->buffersOnDevice(), PlaybackStage::kMaxBuffersOnDevice);
    EXPECT_EQ(stage->queuedChunks(), 2u);

    output.runFree();
    ASSERT_TRUE(played(8 * kChunk));
    EXPECT_EQ(output.played(), chunks(1, 8));
}

TEST_F(PlaybackStageTest, CancelEndsTheWaitAtOnceAndStopsTheDevice) {
    open();
    std::atomic<bool> returned{false};
    std::thread late = flushBehindAFullQueue(returned);
    ASSERT_FALSE(returned);
    const auto cancelled = std::chrono::steady_clock::now();
    stage->cancel();
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    const auto waited = std::chrono::steady_clock::now() - cancelled;
    late.join();
    EXPECT_LT(waited, 50ms);

    // Nothing more is played: the device is reset with its buffers on it.
    ASSERT_EQ(stage->close(), S_OK);
    EXPECT_EQ(output.count(&Counts::drops), 1);
    EXPECT_EQ(output.count(&Counts::closes), 1);
    EXPECT_EQ(output.playedBytes(), 0u);
    EXPECT_FALSE(stage->deviceOpen());
}

TEST_F(PlaybackStageTest, PauseStopsThePositionAndTheDevice) {
    open();
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(flush(n), S_OK);
    }
    output.advance(kChunk);
    ASSERT_TRUE(eventually([&] { return stage->currentPosition() == 50; }));

    stage->togglePause();
    ASSERT_TRUE(output.waitUntil([&] { return output.sinkPaused(); }));
    output.advance(2 * kChunk);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(output.playedBytes(), kChunk);
    EXPECT_EQ(stage->currentPosition(), 50u);
    EXPECT_EQ(output.count(&Counts::playsWhilePaused), 0);

    stage->togglePause();
    ASSERT_TRUE(played(3 * kChunk));
    EXPECT_TRUE(eventually([&] { return stage->currentPosition() == 150; }));
    EXPECT_EQ(output.count(&Counts::pauses), 1);
    EXPECT_EQ(output.count(&Counts::resumes), 1);
    EXPECT_EQ(output.played(), chunks(1, 3));
}

TEST_F(PlaybackStageTest, PositionIsWhatWasPlayedWithinOneBuffer) {
    open();
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(flush(n), S_OK);
    }
    EXPECT_EQ(stage->currentPosition(), 0u);  // four chunks queued, none heard
    output.advance(kChunk + kChunk / 2);
    ASSERT_TRUE(played(kChunk + kChunk / 2));
    ASSERT_TRUE(eventually([&] { return stage->currentPosition() == 50; }));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(stage->currentPosition(), 50u);  // half of the second buffer is not counted
}

TEST_F(PlaybackStageTest, CloseAfterTheLastChunkPlaysOutWhatIsQueued) {
    open();
    fillQueue();
    std::thread clock([&] {
        for (int i = 0; i < 7; ++i) {
            output.advance(kChunk);
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_EQ(stage->close(), S_OK);
    clock.join();
    EXPECT_EQ(output.played(), chunks(1, 7));
    EXPECT_EQ(output.count(&Counts::drops), 0);
    EXPECT_EQ(output.count(&Counts::closes), 1);
}

TEST_F(PlaybackStageTest, ResetWhileBuffersAreOnTheDeviceFreesThemAll) {
    open();
    fillQueue();
    output.advance(kChunk + 100);  // the refill puts five buffers on the device
    ASSERT_TRUE(eventually([&] { return stage->buffersOnDevice() == 5; }));
    ASSERT_TRUE(played(kChunk + 100));
    stage->cancel();
    // Destroyed right after: a late callback would reach freed memory.
    stage.reset();
    EXPECT_EQ(output.count(&Counts::drops), 1);
    EXPECT_EQ(output.count(&Counts::closes), 1);
    const std::vector<uint8_t> heard = output.played();
    ASSERT_GE(heard.size(), kChunk + 100);
    EXPECT_LT(heard.size(), 3 * kChunk);
    stage = std::make_unique<PlaybackStage>();
}

TEST_F(PlaybackStageTest, WithoutADeviceTheOpenSaysSoAndTheAudioIsDiscarded) {
    output.refuseOpens();
    EXPECT_EQ(stage->open(&format, nullptr, kDefaultBufferSize, DualString(), DualString(), 0,
                          nullptr, 0),
              SX_W_NO_SOUND_OUTPUT);
    EXPECT_FALSE(stage->deviceOpen());
    for (int n = 1; n <= 10; ++n) {
        ASSERT_EQ(flush(n), S_OK);  // never waits
    }
    EXPECT_EQ(stage->queuedChunks(), 0u);
    EXPECT_EQ(stage->currentPosition(), 0u);  // nothing was heard
    EXPECT_EQ(stage->close(), S_OK);
    EXPECT_EQ(output.count(&Counts::opens), 1);
    EXPECT_EQ(output.playedBytes(), 0u);
}

TEST_F(PlaybackStageTest, TransformMovesEverythingAndEmptyPassesQueueNothing) {
    open();
    PcmBuffer input;
    PcmBuffer out;
    input.append("abcdef", 6);
    out.append("xy", 2);
    ASSERT_EQ(stage->transform(input, out), S_OK);
    EXPECT_EQ(input.size(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), "xyabcdef");
    PcmBuffer empty;
    ASSERT_EQ(stage->flush(empty), S_OK);
    EXPECT_EQ(stage->buffersOnDevice(), 0);
    EXPECT_EQ(stage->queuedChunks(), 0u);
}

// A source that reads 128 bytes at a time: its pieces make chunks of 50 ms,
// and the last, shorter one is played at the close.
TEST_F(PlaybackStageTest, SmallPiecesAreGatheredIntoChunks) {
    open();
    std::vector<uint8_t> all;
    for (uint32_t n = 0; all.size() < 2 * kChunk + 300; ++n) {
        std::vector<uint8_t> piece(128, static_cast<uint8_t>(n));
        all.insert(all.end(), piece.begin(), piece.end());
        PcmBuffer buffer;
        buffer.append(piece.data(), static_cast<uint32_t>(piece.size()));
        ASSERT_EQ(stage->flush(buffer), S_OK);
        EXPECT_EQ(buffer.size(), 0u);
    }
    EXPECT_EQ(stage->buffersOnDevice() + stage->queuedChunks(), 2u);
    std::thread clock([&] { output.runFree(); });
    ASSERT_EQ(stage->close(), S_OK);
    clock.join();
    EXPECT_TRUE(output.played() == all);
}

TEST_F(PlaybackStageTest, ADeviceThatRanDryIsRestarted) {
    open();
    ASSERT_EQ(flush(1), S_OK);
    output.advance(kChunk);
    ASSERT_TRUE(eventually([&] { return stage->buffersOnDevice() == 0; }));
    // No completion will come: the refill thread sends what is queued.
    ASSERT_EQ(flush(2), S_OK);
    EXPECT_TRUE(eventually([&] { return stage->buffersOnDevice() == 1; }));
    output.advance(kChunk);
    ASSERT_TRUE(played(2 * kChunk));
    ASSERT_TRUE(eventually([&] { return stage->buffersOnDevice() == 0; }));
    // Five chunks restart it at once.
    for (int n = 3; n <= 7; ++n) {
        ASSERT_EQ(flush(n), S_OK);
    }
    EXPECT_EQ(stage->buffersOnDevice() + stage->queuedChunks(), 5u);
    output.runFree();
    ASSERT_TRUE(played(7 * kChunk));
    EXPECT_EQ(output.played(), chunks(1, 7));
}

}  // namespace
