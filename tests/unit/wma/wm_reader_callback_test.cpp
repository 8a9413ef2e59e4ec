// The reader callback without a reader: what OnSample passes on and when,
// the position, the end of a run, and its interfaces.
#include "formats/wma/wm_reader_callback.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "collect_stage.h"
#include "platform/wmsdk/guid_text.h"
#include "platform/wmsdk/wm_sample_buffer.h"

namespace {

using sxtest::CollectStage;

// Sends one sample of the given size straight into OnSample(), on the calling thread. The time is
// in units of 100 nanoseconds. Release() gives up the helper's reference afterwards, so a callback
// that wants the bytes later has to copy them or hold a reference of its own.
HRESULT deliver(WmReaderCallback& callback, uint32_t bytes, uint64_t time = 0) {
    auto* sample = new WmSampleBuffer(std::vector<uint8_t>(bytes, 0x5A));
    const HRESULT result = callback.OnSample(0, time, 0, 0, sample, nullptr);
    sample->Release();
    return result;
}

// Sends one status with a string as its value, passed as bytes the way the interface requires. The
// pointer is valid for the duration of the call.
HRESULT status(WmReaderCallback& callback, WMT_STATUS status, HRESULT result = S_OK,
               const std::u16string& text = u"") {
    return callback.OnStatus(status, result, AttrType::String,
                             reinterpret_cast<const uint8_t*>(text.c_str()), nullptr);
}

TEST(WmReaderCallback, PositionIsTheSampleTimeInMilliseconds) {
    struct Case {
        uint64_t time;
        uint32_t milliseconds;
    };
    // 10000 units make a millisecond and the rest is dropped: 9999 gives 0 and 12345678 gives
    // 1234. The last case is 2^32 + 5 milliseconds, which keeps its low 32 bits and gives 5.
    for (const Case& c : {Case{0, 0}, Case{9999, 0}, Case{12345678, 1234},
                          Case{(uint64_t{1} << 32) * 10000 + 50000, 5}}) {
        Stage source;
        WmReaderCallback callback(source);
        CollectStage next;
        // Starts at 77 so that the cases expecting 0 prove that a position was stored.
        std::atomic<uint32_t> position{77};
        callback.deliverTo(&next, &position);
        EXPECT_EQ(deliver(callback, 4, c.time), S_OK);
        EXPECT_EQ(position.load(), c.milliseconds) << c.time;
    }
}

TEST(WmReaderCallback, PassesOnMoreThanABlockOrWhatArrivesShort) {
    struct Case {
        const char* name;
        uint32_t block;
        std::vector<uint32_t> samples;
        size_t passed;  // bytes the next stage received
        int transforms;
    };
    // In these cases, what is held after a sample goes down whole in one transform unless it is
    // exactly one block. With a block of 100, a sample of 100 waits, and one more byte sends all
    // 101. A sample of 60 goes at once because it is short, so two of them make two transforms.
    // With a block of 0 nothing waits.
    const Case cases[] = {
        // Exactly one block into an empty buffer waits for more.
        {"one block", 100, {100}, 0, 0},
        {"one block and one byte", 100, {100, 1}, 101, 1},
        {"less than a block", 100, {40}, 40, 1},
        {"two short ones", 100, {60, 60}, 120, 2},
        {"two and a half blocks", 100, {250}, 250, 1},
        {"any amount", 0, {100, 7}, 107, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage source;
        WmReaderCallback callback(source);
        CollectStage next;
        next.blockSize = c.block;
        std::atomic<uint32_t> position{0};
        callback.deliverTo(&next, &position);
        for (const uint32_t bytes : c.samples) {
            // Tests for any success code, since the callback may answer with one other than S_OK.
            EXPECT_GE(deliver(callback, bytes), 0);
        }
        EXPECT_EQ(next.bytes.size(), c.passed);
        EXPECT_EQ(next.transforms, c.transforms);
    }
}

TEST(WmReaderCallback, EndOfFilePassesOnWhatIsHeld) {
    Stage source;
    WmReaderCallback callback(source);
    CollectStage next;
    next.blockSize = 100;
    std::atomic<uint32_t> position{0};
    callback.deliverTo(&next, &position);
    // Exactly one block, which is the amount the callback holds back, so there is something left
    // for the end of file to pass on.
    EXPECT_EQ(deliver(callback, 100), S_OK);
    EXPECT_TRUE(next.bytes.empty());
    // The held bytes go down inside this call; the size is checked before waitFinished().
    EXPECT_EQ(status(callback, WMT_EOF), S_OK);
    EXPECT_EQ(next.bytes.size(), 100u);
    // The test has a single thread, so this returns only because the status above has already
    // marked the run as finished. Without that mark it would wait forever.
    callback.waitFinished();
    EXPECT_EQ(source.failure(), S_OK);
    // No more time once the run has ended.
    EXPECT_EQ(callback.OnTime(0, nullptr), S_FALSE);
}

TEST(WmReaderCallback, HowARunEnds) {
    struct Case {
        const char* name;
        std::vector<WMT_STATUS> statuses;
        HRESULT reported;  // the result the statuses carry
        bool withSample;
        HRESULT outcome;
    };
    // A missing codec does not decide the outcome by itself: the end of the run does, by whether
    // any sample arrived. An error status that carries S_OK becomes E_FAIL, or the failure would
    // be taken for success. WMT_CLOSED also ends a run, so a waiting thread isn't left behind when
    // no other end was reported.
    const Case cases[] = {
        {"end of file", {WMT_EOF}, S_OK, true, S_OK},
        {"stopped", {WMT_STOPPED}, S_OK, false, S_OK},
        {"the reader's error", {WMT_ERROR}, NS_E_FILE_READ, true, NS_E_FILE_READ},
        {"an error without a code", {WMT_ERROR}, S_OK, true, E_FAIL},
        {"missing codec, nothing decoded",
         {WMT_MISSING_CODEC, WMT_EOF},
         S_OK,
         false,
         NS_E_INVALID_INPUT_FORMAT},
        {"missing codec, audio decoded", {WMT_MISSING_CODEC, WMT_EOF}, S_OK, true, S_OK},
        {"the reader's thread ended", {WMT_CLOSED}, S_OK, false, S_OK},
    };
    // A well-formed identifier text, passed with the other statuses as well, where it makes no
    // difference to the outcome.
    const std::u16string codec = guidText(waveSubtype(0x55));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage source;
        WmReaderCallback callback(source);
        CollectStage next;
        std::atomic<uint32_t> position{0};
        callback.deliverTo(&next, &position);
        // The sample has to come before the statuses, since the missing codec cases depend on what
        // was decoded by the time the run ends.
        if (c.withSample) {
            EXPECT_EQ(deliver(callback, 8), S_OK);
        }
        for (const WMT_STATUS s : c.statuses) {
            // Asking for the codec finds no class and counts as success.
            EXPECT_EQ(status(callback, s, c.reported, codec), c.reported);
        }
        callback.waitFinished();
        EXPECT_EQ(source.failure(), c.outcome);
    }
}

TEST(WmReaderCallback, MissingCodecWithoutAClassIdentifier) {
    Stage source;
    WmReaderCallback callback(source);
    // The text is not an identifier, so the call fails with its own error even though the reader
    // reported S_OK.
    EXPECT_EQ(status(callback, WMT_MISSING_CODEC, S_OK, u"wmadmod"), E_INVALIDARG);
}

// A next stage that fails.
class FailingStage : public Stage {
  public:
    // Takes the input and then fails. With the buffer emptied, another call can come only from new
    // data or from a callback that ignores the failure, and calls reveals it.
    HRESULT transform(PcmBuffer& input, PcmBuffer&) override {
        ++calls;
        input.clear();
        return NS_E_FILE_WRITE;
    }
    int calls = 0;
};

// Tells of the failures of the stages it is attached to.
struct SinkLog final : FailureSink {
    // Keeps the reports in order and without merging them, so a failure reported twice gives two
    // entries.
    void stageFailed(int slot, HRESULT code) override { failures.push_back({slot, code}); }
    std::vector<std::pair<int, HRESULT>> failures;
};

// The run's failure is the source stage's own: the job hears of it once.
TEST(WmReaderCallback, AFailingStageFailsTheRun) {
    Stage source;
    SinkLog job;
    // The slot number is handed back unchanged in each report, which is how a sink tells its
    // stages apart.
    source.attach(&job, 2);
    WmReaderCallback callback(source);
    FailingStage next;
    std::atomic<uint32_t> position{0};
    callback.deliverTo(&next, &position);
    EXPECT_EQ(deliver(callback, 8), NS_E_FILE_WRITE);
    // Nothing more goes down while the reader is being stopped.
    EXPECT_EQ(deliver(callback, 8), NS_E_FILE_WRITE);
    EXPECT_EQ(next.calls, 1);
    // The end of file is accepted, but it must not pass anything to the failed stage or clear the
    // failure.
    EXPECT_EQ(status(callback, WMT_EOF), S_OK);
    EXPECT_EQ(next.calls, 1);
    EXPECT_EQ(source.failure(), NS_E_FILE_WRITE);
    EXPECT_EQ(job.failures, (std::vector<std::pair<int, HRESULT>>{{2, NS_E_FILE_WRITE}}));
    // A reader error later does not replace it.
    EXPECT_EQ(status(callback, WMT_ERROR, NS_E_FILE_READ), NS_E_FILE_READ);
    EXPECT_EQ(source.failure(), NS_E_FILE_WRITE);
    EXPECT_EQ(job.failures.size(), 1u);
}

TEST(WmReaderCallback, Interfaces) {
    Stage source;
    WmReaderCallback callback(source);
    IWMReaderCallback* primary = &callback;
    IWMReaderCallbackAdvanced* second = &callback;
    struct Case {
        const IID* iid;
        void* expected;
    };
    // Two bases mean two possible addresses in one object, so the exact pointer matters. COM
    // requires IUnknown to give the same pointer on each query; here it is the primary one.
    for (const Case& c :
         {Case{&IID_IUnknown, primary}, Case{&IID_IWMStatusCallback, primary},
          Case{&IID_IWMReaderCallback, primary}, Case{&IID_IWMReaderCallbackAdvanced, second},
          Case{&IID_IWMReader, nullptr}}) {
        // Starts as a valid pointer so that a refused query is seen to set it to null.
        void* object = &callback;
        const HRESULT result = callback.QueryInterface(*c.iid, &object);
        EXPECT_EQ(result, c.expected != nullptr ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(object, c.expected);
        if (object != nullptr) {
            // A successful query adds a reference. The count goes from 1 to 2, and this brings it
            // back for the next case.
            EXPECT_EQ(callback.Release(), 1u);
        }
    }
    EXPECT_EQ(callback.QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    // The second interface's calls reach the same object.
    EXPECT_EQ(second->AddRef(), 2u);
    EXPECT_EQ(primary->Release(), 1u);
    // The owner's member: a count of 0 leaves it to the owner to destroy.
    EXPECT_EQ(primary->Release(), 0u);
    // Works after the count has reached 0, which shows that the object still exists, and leaves
    // the count at the 1 it started with.
    EXPECT_EQ(second->AddRef(), 1u);

    INSSBuffer* buffer = nullptr;
    // The callback supplies no sample buffers of its own and says so with E_NOTIMPL. The
    // notifications after this are accepted with S_OK, even with null arguments.
    EXPECT_EQ(callback.AllocateForOutput(0, 10, &buffer, nullptr), E_NOTIMPL);
    EXPECT_EQ(callback.AllocateForStream(1, 10, &buffer, nullptr), E_NOTIMPL);
    EXPECT_EQ(callback.OnStreamSample(1, 0, 0, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(callback.OnStreamSelection(0, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(callback.OnOutputPropsChanged(0, nullptr, nullptr), S_OK);
}

}  // namespace
