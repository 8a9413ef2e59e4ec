// The pump and the source loop, driven with test stages.
#include "convert/stage.h"

#include <gtest/gtest.h>

#include <numeric>

#include "test_stages.h"

namespace {

using teststages::BlockStage;
using teststages::pattern;
using teststages::ScriptedSource;

PcmBuffer bytes(uint32_t n) {
    PcmBuffer b;
    const std::vector<uint8_t> p = pattern(n);
    b.append(p.data(), n);
    return b;
}

TEST(Pump, WholeBlocksThenTheRestWaits) {
    BlockStage stage(10240);
    BlockStage next(0);
    stage.next = &next;
    PcmBuffer input = bytes(25000);
    EXPECT_GE(pump(stage, input), 0);
    EXPECT_EQ(stage.inputSizes, (std::vector<uint32_t>{25000, 14760}));
    EXPECT_EQ(input.size(), 4520u);
    EXPECT_EQ(next.flushed.size(), 20480u);
}

TEST(Pump, ShortPassDrainsToEveryFollowingStage) {
    // 4520 bytes alone: one short transform, and the output moves on even
    // though it is less than the next stage's block.
    BlockStage stage(10240);
    BlockStage converter(4096);
    BlockStage writer(8192);
    stage.next = &converter;
    converter.next = &writer;
    PcmBuffer input = bytes(4520);
    EXPECT_GE(pump(stage, input), 0);
    EXPECT_EQ(stage.inputSizes, (std::vector<uint32_t>{4520}));
    EXPECT_EQ(converter.inputSizes, (std::vector<uint32_t>{4520, 424}));
    EXPECT_EQ(writer.flushed, pattern(4520));
    EXPECT_EQ(input.size(), 0u);
}

TEST(Pump, BlockSizeZeroTakesUntilEmpty) {
    BlockStage stage(0, 1000);
    PcmBuffer input = bytes(3500);
    EXPECT_GE(pump(stage, input), 0);
    EXPECT_EQ(stage.inputSizes, (std::vector<uint32_t>{3500, 2500, 1500, 500}));
    EXPECT_EQ(input.size(), 0u);
    EXPECT_EQ(stage.flushes, 1);
    EXPECT_EQ(stage.flushed, pattern(3500));
}

TEST(Pump, FullBlocksOfTheNextStageMoveOn) {
    BlockStage stage(1000);
    BlockStage next(3000);
    stage.next = &next;
    stage.nextBlockSize = 3000;
    PcmBuffer input = bytes(5000);
    EXPECT_EQ(pump(stage, input), 0);
    EXPECT_EQ(next.inputSizes, (std::vector<uint32_t>{5000}));
    EXPECT_EQ(stage.output.size(), 2000u);
    EXPECT_EQ(next.flushed, pattern(3000));
}

TEST(Pump, ReportsWhenTheNextStageWantsMore) {
    BlockStage stage(1000);
    BlockStage next(3000);
    stage.next = &next;
    stage.nextBlockSize = 3000;
    PcmBuffer input = bytes(2000);
    EXPECT_EQ(pump(stage, input), 1);
    EXPECT_TRUE(next.inputSizes.empty());
    EXPECT_EQ(stage.output.size(), 2000u);
}

TEST(Pump, FailureReturnsUnchangedAndLeavesFirstBlock) {
    BlockStage stage(100);
    BlockStage next(0);
    stage.next = &next;
    stage.firstBlock = true;
    next.firstBlock = true;
    next.failAt = 1;
    next.failure = hr(0xC00E0005);
    PcmBuffer input = bytes(250);
    EXPECT_EQ(pump(stage, input), hr(0xC00E0005));
    EXPECT_TRUE(stage.firstBlock);
    EXPECT_TRUE(next.firstBlock);
}

TEST(Pump, FailingFlushEndsThePass) {
    BlockStage stage(0);
    stage.flushFailure = E_DISK_FULL;
    stage.firstBlock = true;
    PcmBuffer input = bytes(10);
    EXPECT_EQ(pump(stage, input), E_DISK_FULL);
    EXPECT_TRUE(stage.firstBlock);
}

TEST(Pump, SuccessfulPassClearsFirstBlock) {
    BlockStage stage(100);
    BlockStage next(0);
    stage.next = &next;
    stage.firstBlock = true;
    next.firstBlock = true;
    PcmBuffer input = bytes(100);
    EXPECT_GE(pump(stage, input), 0);
    EXPECT_FALSE(stage.firstBlock);
    EXPECT_FALSE(next.firstBlock);
}

TEST(Pump, TransformThatTakesNothingDoesNotHang) {
    BlockStage stage(0, 0);
    // A stage whose transform never consumes: the pass ends anyway.
    struct Stuck : BlockStage {
        Stuck() : BlockStage(0) {}
        HRESULT transform(PcmBuffer&, PcmBuffer&) override { return S_OK; }
    } stuck;
    stage.next = &stuck;
    PcmBuffer input = bytes(64);
    EXPECT_GE(pump(stage, input), 0);
    EXPECT_EQ(stage.output.size(), 64u);
}

// The source loop delivers every byte in order, whatever the read sizes and
// block sizes, also when the data ends right after a full read.
TEST(SourceLoop, EveryByteReachesTheOutput) {
    struct Case {
        const char* what;
        std::vector<uint32_t> reads;
        uint32_t sourceBlock, converterBlock, writerBlock;
    };
    const Case cases[] = {
        {"ends with a short read", {10240, 10240, 3000}, 10240, 4096, 4608},
        {"ends after a full read", {10240, 10240}, 10240, 4096, 4608},
        {"converter block larger than a read", {10240, 10240}, 10240, 16384, 0},
        {"writer takes any amount", {10240, 10240, 10240}, 10240, 3000, 0},
        {"every read short", {4000, 4000, 4000}, 10240, 4096, 4608},
        {"one byte", {1}, 10240, 4096, 4608},
        {"no data", {}, 10240, 4096, 4608},
        {"odd sizes", {10240, 7, 10240, 10240}, 10240, 1000, 333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSource source(c.reads, c.sourceBlock);
        BlockStage converter(c.converterBlock);
        BlockStage writer(c.writerBlock);
        converter.next = &writer;
        EXPECT_EQ(source.open(nullptr, nullptr, 0, DualString(), DualString(), 0, &converter, 0),
                  S_OK);
        const uint32_t total = std::accumulate(c.reads.begin(), c.reads.end(), 0u);
        EXPECT_EQ(writer.flushed, pattern(total));
        EXPECT_EQ(converter.output.size(), 0u);
    }
}

TEST(SourceLoop, ShortLastReadDrainsInThatPass) {
    // With a short last read nothing is left for the final draining pass:
    // the writer's last transform was in the pass of the short read.
    ScriptedSource source({10240, 5000}, 10240);
    BlockStage writer(4096);
    EXPECT_EQ(source.open(nullptr, nullptr, 0, DualString(), DualString(), 0, &writer, 0), S_OK);
    EXPECT_EQ(writer.inputSizes, (std::vector<uint32_t>{10240, 6144, 7048, 2952}));
    EXPECT_EQ(writer.flushed, pattern(15240));
}

TEST(SourceLoop, FailureStopsTheLoopAndIsReturned) {
    ScriptedSource source({100, 100, 100, 100}, 100);
    BlockStage writer(0);
    writer.failAt = 2;
    writer.failure = E_DISK_FULL;
    EXPECT_EQ(source.open(nullptr, nullptr, 0, DualString(), DualString(), 0, &writer, 0),
              E_DISK_FULL);
    // The third read never happened.
    EXPECT_EQ(source.produced(), 200u);
}

// Records what the attached stages report.
struct FailureLog final : FailureSink {
    void stageFailed(int slot, HRESULT code) override { reports.push_back({slot, code}); }
    std::vector<std::pair<int, HRESULT>> reports;
};

// The stage whose transform failed keeps the failure and reports it once,
// as its own; the stages before it pass it on without keeping it.
TEST(SourceLoop, TheFailingStageKeepsItsFailure) {
    FailureLog log;
    ScriptedSource source({100, 100, 100, 100}, 100);
    BlockStage writer(0);
    source.attach(&log, 2);
    writer.attach(&log, 0);
    writer.failAt = 2;
    writer.failure = E_DISK_FULL;
    EXPECT_EQ(source.open(nullptr, nullptr, 0, DualString(), DualString(), 0, &writer, 0),
              E_DISK_FULL);
    EXPECT_EQ(writer.Stage::failure(), E_DISK_FULL);
    EXPECT_EQ(source.failure(), S_OK);
    EXPECT_EQ(log.reports, (std::vector<std::pair<int, HRESULT>>{{0, E_DISK_FULL}}));
    // Only the first failure of a stage counts.
    EXPECT_EQ(writer.fail(E_FAIL), E_FAIL);
    EXPECT_EQ(writer.Stage::failure(), E_DISK_FULL);
    EXPECT_EQ(log.reports.size(), 1u);
}

// A read error the source keeps ends its loop as a failure, after the data
// read before it went down the chain.
TEST(SourceLoop, AKeptReadErrorFailsTheLoop) {
    struct FailingRead : ScriptedSource {
        FailingRead() : ScriptedSource({100, 100, 100}, 100) {}
        HRESULT produce(PcmBuffer& buffer) override {
            const HRESULT r = ScriptedSource::produce(buffer);
            if (produced() == 200) {
                fail(E_READ_FAULT);
                return kEndOfData;
            }
            return r;
        }
    } source;
    FailureLog log;
    source.attach(&log, 2);
    BlockStage writer(0);
    EXPECT_EQ(source.open(nullptr, nullptr, 0, DualString(), DualString(), 0, &writer, 0),
              E_READ_FAULT);
    EXPECT_EQ(writer.flushed, pattern(100));
    EXPECT_EQ(log.reports, (std::vector<std::pair<int, HRESULT>>{{2, E_READ_FAULT}}));
}

TEST(SourceLoop, ReadErrorEndsTheLoopWithoutFailure) {
    ScriptedSource source({100, 100, 100}, 100);
    source.failReadAt = 2;
    BlockStage writer(0);
    EXPECT_EQ(source.open(nullptr, nullptr, 0, DualString(), DualString(), 0, &writer, 0), S_OK);
    EXPECT_EQ(writer.flushed, pattern(100));
}

TEST(SourceLoop, CancelledSourceDoesNotPumpItsLastRead) {
    struct Cancelling : ScriptedSource {
        Cancelling() : ScriptedSource({100, 100, 100}, 100) {}
        HRESULT produce(PcmBuffer& buffer) override {
            HRESULT r = ScriptedSource::produce(buffer);
            if (produced() == 200) {
                cancel();
                return kEndOfData;
            }
            return r;
        }
    } source;
    BlockStage writer(40);
    EXPECT_EQ(source.open(nullptr, nullptr, 0, DualString(), DualString(), 0, &writer, 0), S_OK);
    // The first read went through; the second was read but not pumped, and
    // no draining pass followed the cancel (20 bytes stay in the writer's
    // input).
    EXPECT_EQ(writer.flushed, pattern(80));
}

}  // namespace
