// The Windows Media reader on its own thread: statuses, samples and their
// times, the user clock, pause, stop and close, and files it cannot read.
#include "platform/wmsdk/wm_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "test_support.h"
#include "wma_fixture.h"

namespace {

using namespace std::chrono_literals;
using sxtest::quote;
using sxtest::TempDir;

// Reader times count units of 100 ns, so one second is 10,000,000 of them and kSecond / 2 is half
// a second.
constexpr uint64_t kSecond = 10000000;

// One delivered buffer as OnSample saw it. Time and duration are in kSecond units; with 16-bit
// stereo, bytes / 4 is the number of audio frames.
struct Sample {
    uint64_t time;
    uint64_t duration;
    uint32_t bytes;
};

// Records everything the reader reports; hooks run on the reader's thread.
class Recorder final : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
  public:
    explicit Recorder(bool advanced = true) : advanced_(advanced) {}

    // Both callback interfaces derive from IUnknown, so the cast to IWMReaderCallback picks which
    // base answers for it. With advanced_ false the advanced interface is refused, and the reader
    // then has no way to call OnTime.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IWMStatusCallback || iid == IID_IWMReaderCallback) {
            *object = static_cast<IWMReaderCallback*>(this);
        } else if (iid == IID_IWMReaderCallbackAdvanced && advanced_) {
            *object = static_cast<IWMReaderCallbackAdvanced*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The tests keep the recorder on the stack, so the count starts at 1 and Release deletes
    // nothing. It is there to show whether the references taken were given back.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }

    HRESULT OnStatus(WMT_STATUS status, HRESULT result, AttrType type, const uint8_t* value,
                     void*) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            statuses.push_back(status);
            results.push_back(result);
            // The value is copied into a string here, up to its terminating zero, so nothing
            // depends on the reader's memory after the callback returns.
            if (status == WMT_MISSING_CODEC && type == AttrType::String) {
                missingCodec = reinterpret_cast<const char16_t*>(value);
            }
        }
        changed.notify_all();
        return S_OK;
    }
    HRESULT OnSample(uint32_t output, uint64_t time, uint64_t duration, uint32_t,
                     INSSBuffer* sample, void*) override {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(sample->GetBufferAndLength(&data, &length), S_OK);
        EXPECT_EQ(output, 0u);
        // The count is taken under the lock and handed to the hook, so the hook knows which sample
        // it runs for without reading the records again.
        size_t count = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            samples.push_back({time, duration, length});
            pcm.insert(pcm.end(), data, data + length);
            count = samples.size();
        }
        changed.notify_all();
        // The hook runs after the lock is released. It may therefore call read() or the reader;
        // with the lock still held, read() would lock the same non-recursive mutex twice.
        if (onSample) {
            onSample(count);
        }
        return S_OK;
    }
    HRESULT OnStreamSample(uint16_t, uint64_t, uint64_t, uint32_t, INSSBuffer*, void*) override {
        return S_OK;
    }
    HRESULT OnTime(uint64_t time, void*) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            times.push_back(time);
        }
        changed.notify_all();
        return S_OK;
    }
    HRESULT OnStreamSelection(uint16_t, uint16_t*, int32_t*, void*) override { return S_OK; }
    HRESULT OnOutputPropsChanged(uint32_t, WM_MEDIA_TYPE*, void*) override { return S_OK; }
    // Both allocation callbacks decline, so this recorder never supplies the buffers that samples
    // arrive in.
    HRESULT AllocateForStream(uint16_t, uint32_t, INSSBuffer**, void*) override {
        return E_NOTIMPL;
    }
    HRESULT AllocateForOutput(uint32_t, uint32_t, INSSBuffer**, void*) override {
        return E_NOTIMPL;
    }

    // Waits up to ten seconds for a condition on the records (under the lock).
    bool await(const std::function<bool()>& condition) {
        // The condition is checked before the first wait, so an event that has already happened is
        // not missed. It runs with the lock held: it must look at the fields directly, since
        // calling read() inside it would lock the mutex again.
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 10s, condition);
    }
    // Searches the whole history, not just new entries. After a second open on the same recorder,
    // the WMT_OPENED of the first one would satisfy it at once.
    bool awaitStatus(WMT_STATUS status) {
        return await(
            [&] { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); });
    }
    // Returns a copy made under the lock, so a test can examine it while the reader's thread goes
    // on appending to the original.
    template <typename T>
    T read(const T& field) {
        std::lock_guard<std::mutex> hold(lock);
        return field;
    }

    // Atomic because references can be taken and dropped on the reader's thread while the test's
    // thread does the same.
    std::atomic<uint32_t> refs{1};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<WMT_STATUS> statuses;
    // Filled together with statuses, so results[i] belongs to statuses[i].
    std::vector<HRESULT> results;
    std::vector<Sample> samples;
    std::vector<uint8_t> pcm;
    std::vector<uint64_t> times;
    std::u16string missingCodec;
    // Not guarded by the lock, though OnSample reads it on the reader's thread. Set it before
    // Start.
    std::function<void(size_t)> onSample;

  private:
    const bool advanced_;
};

// Owns two references to one reader object, one for each interface, and releases both at the end.
// Tests declare it after the Recorder: locals are destroyed in reverse order, so the callback is
// still alive while the reader lets go.
struct Reader {
    Reader() {
        IWMReader* made = nullptr;
        EXPECT_EQ(WMCreateReader(nullptr, 0, &made), S_OK);
        reader = made;
        void* advanced = nullptr;
        EXPECT_EQ(reader->QueryInterface(IID_IWMReaderAdvanced, &advanced), S_OK);
        clock = static_cast<IWMReaderAdvanced*>(advanced);
    }
    ~Reader() {
        clock->Release();
        reader->Release();
    }
    HRESULT open(const std::string& path, Recorder& recorder) {
        // The wide string dies when this method returns, so the reader cannot rely on the path
        // pointer after Open comes back, although the opening itself finishes later on its own
        // thread.
        const std::u16string wide = sxtest::u16(path);
        return reader->Open(wide.c_str(), &recorder, nullptr);
    }
    IWMReader* reader;
    IWMReaderAdvanced* clock;
};

// The audio output's media type and its format block.
struct OutputType {
    // Starts as a failure, so a default-made OutputType is not taken for an answer.
    HRESULT status = E_FAIL;
    AsfGuid major;
    AsfGuid subtype;
    WAVEFORMATEX format{};
};

OutputType outputType(IWMReader* reader) {
    OutputType out;
    IWMOutputMediaProps* props = nullptr;
    out.status = reader->GetOutputProps(0, &props);
    if (failed(out.status)) {
        return out;
    }
    // The media type is a structure followed by its format block, so it needs a buffer larger than
    // the structure, aligned for it. Here size tells GetMediaType how much room there is.
    alignas(WM_MEDIA_TYPE) uint8_t buffer[1024];
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(buffer);
    uint32_t size = sizeof buffer;
    out.status = props->GetMediaType(type, &size);
    props->Release();
    out.major = type->majortype;
    out.subtype = type->subtype;
    // This tests the length alone, so a long enough block of another major type is copied too. The
    // fields of format mean something only when major is audio.
    if (succeeded(out.status) && type->cbFormat >= sizeof(WAVEFORMATEX)) {
        std::memcpy(&out.format, type->pbFormat, sizeof(WAVEFORMATEX));
    }
    return out;
}

// ffmpeg's decoding with every frame the decoder gives (its start skip not
// applied), as 16-bit interleaved bytes.
std::vector<uint8_t> everyDecodedFrame(const TempDir& dir, const std::string& path) {
    const std::string raw = dir.file("everything.raw");
    sxtest::mustRun("ffmpeg -v error -y -flags2 +skip_manual -i " + quote(path) + " -f s16le " +
                    quote(raw));
    return sxtest::readFile(raw);
}

TEST(WmReader, DeliversTheAudioInOrderWithItsTimesAndEnds) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 2.0);
    Recorder recorder;
    {
        // The inner scope destroys the reader before the checks below, so the records can be read
        // without the lock and the reference count is final.
        Reader r;
        ASSERT_EQ(r.open(wma, recorder), S_OK);
        ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
        uint32_t outputs = 0;
        EXPECT_EQ(r.reader->GetOutputCount(&outputs), S_OK);
        EXPECT_EQ(outputs, 1u);
        const OutputType type = outputType(r.reader);
        ASSERT_EQ(type.status, S_OK);
        EXPECT_EQ(type.major, WMMEDIATYPE_Audio);
        EXPECT_EQ(type.subtype, waveSubtype(1));
        EXPECT_EQ(type.format.wFormatTag, 1);
        EXPECT_EQ(type.format.nChannels, 2);
        EXPECT_EQ(type.format.nSamplesPerSec, 44100u);
        EXPECT_EQ(type.format.wBitsPerSample, 16);
        EXPECT_EQ(type.format.nBlockAlign, 4);

        ASSERT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), S_OK);
        ASSERT_TRUE(recorder.awaitStatus(WMT_EOF));
        EXPECT_EQ(r.reader->Close(), S_OK);
    }
    // Close after WMT_EOF adds only WMT_CLOSED. A run that is still going when closed reports
    // WMT_STOPPED first, as CloseWhilePausedStopsTheRun shows.
    EXPECT_EQ(recorder.statuses,
              (std::vector<WMT_STATUS>{WMT_OPENED, WMT_STARTED, WMT_EOF, WMT_CLOSED}));
    // Every sample starts where the one before ended.
    uint64_t frames = 0;
    for (const Sample& s : recorder.samples) {
        // Times come from the running frame total, not from summed durations, so rounding does not
        // build up. With samples of 2048 frames, ten end at 4643990 and eleven at 5108390: the
        // eleventh lasts 464400, where the first lasts 464399.
        EXPECT_EQ(s.time, frames * kSecond / 44100);
        frames += s.bytes / 4;
        EXPECT_EQ(s.time + s.duration, frames * kSecond / 44100);
    }
    // All of the decoder's output but the first frame, the transform's lead-in.
    const std::vector<uint8_t> every = everyDecodedFrame(dir, wma);
    // Stops the test when there are no more than 8192 bytes, because the next line moves an
    // iterator that far into the vector.
    ASSERT_GT(every.size(), 2048u * 4);
    EXPECT_TRUE(recorder.pcm == std::vector<uint8_t>(every.begin() + 2048 * 4, every.end()));
    // The reader has let go of the callback.
    EXPECT_EQ(recorder.refs.load(), 1u);
}

TEST(WmReader, UserClockHoldsDeliveryAtTheGivenTime) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 3.0);
    Recorder recorder;
    Reader r;
    ASSERT_EQ(r.open(wma, recorder), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
    ASSERT_EQ(r.clock->SetUserProvidedClock(1), S_OK);
    int32_t userClock = 0;
    EXPECT_EQ(r.clock->GetUserProvidedClock(&userClock), S_OK);
    EXPECT_EQ(userClock, 1);
    ASSERT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), S_OK);
    // No time given yet: the reader reports that it got to 0 and waits.
    ASSERT_TRUE(recorder.await([&] { return !recorder.times.empty(); }));
    EXPECT_EQ(recorder.read(recorder.times), std::vector<uint64_t>{0});
    EXPECT_TRUE(recorder.read(recorder.samples).empty());

    for (const uint64_t until : {kSecond / 2, 2 * kSecond}) {
        ASSERT_EQ(r.clock->DeliverTime(until), S_OK);
        // The times list already holds the 0 from the start, so back() is valid here. The report
        // of a time follows the samples due before it, which makes the copy taken next complete.
        ASSERT_TRUE(recorder.await([&] { return recorder.times.back() == until; }));
        const std::vector<Sample> samples = recorder.read(recorder.samples);
        ASSERT_FALSE(samples.empty());
        // Everything before the time, nothing at or after it.
        EXPECT_LT(samples.back().time, until);
        // The last sample straddles the limit. With samples of 2048 frames and a limit of 5000000,
        // the eleventh starts at 4643990 and ends at 5108390, so it is delivered and the twelfth
        // is not.
        EXPECT_GE(samples.back().time + samples.back().duration, until);
    }
    ASSERT_EQ(r.clock->DeliverTime(100 * kSecond), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_EOF));
    // The three are 0, half a second and two seconds. The limit of 100 seconds lies beyond the
    // three-second file, so the run ends with WMT_EOF and that time is never reported.
    EXPECT_EQ(recorder.read(recorder.times).size(), 3u);
    EXPECT_EQ(r.reader->Close(), S_OK);
}

TEST(WmReader, UserClockWithoutTheAdvancedCallbackDeliversEverything) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 1.0);
    // Without the advanced interface the reader cannot report times, so it must not wait for
    // DeliverTime, which this test never calls. If it did, WMT_EOF would not come.
    Recorder recorder(false);
    Reader r;
    ASSERT_EQ(r.open(wma, recorder), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
    ASSERT_EQ(r.clock->SetUserProvidedClock(1), S_OK);
    ASSERT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_EOF));
    EXPECT_TRUE(recorder.read(recorder.times).empty());
    EXPECT_GE(recorder.read(recorder.pcm).size(), 44100u * 4);
}

TEST(WmReader, PauseHoldsDeliveryUntilResume) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 2.0);
    Recorder recorder;
    Reader r;
    recorder.onSample = [&](size_t count) {
        // Pausing from inside the third callback fixes the count: the reader's own thread is here,
        // so a fourth sample cannot be under way.
        if (count == 3) {
            EXPECT_EQ(r.reader->Pause(), S_OK);
            EXPECT_EQ(r.reader->Pause(), E_UNEXPECTED);
        }
    };
    ASSERT_EQ(r.open(wma, recorder), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
    EXPECT_EQ(r.reader->Pause(), E_UNEXPECTED);  // nothing runs yet
    ASSERT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(recorder.await([&] { return recorder.samples.size() >= 3; }));
    // The wait above ends once the third sample is recorded, which is before the hook has called
    // Pause. The sleep gives the hook time to do so, and gives a wrongly delivered fourth sample
    // time to show.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.read(recorder.samples).size(), 3u);
    EXPECT_EQ(r.reader->Resume(), S_OK);
    EXPECT_EQ(r.reader->Resume(), E_UNEXPECTED);
    ASSERT_TRUE(recorder.awaitStatus(WMT_EOF));
    const std::vector<uint8_t> every = everyDecodedFrame(dir, wma);
    // Nothing is lost or repeated across the pause: the total is the full decoding less the 2048
    // lead-in frames of 4 bytes.
    EXPECT_EQ(recorder.read(recorder.pcm).size() + 2048 * 4, every.size());
    EXPECT_EQ(r.reader->Close(), S_OK);
}

TEST(WmReader, StopEndsTheRunAtOnce) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 2.0);
    Recorder recorder;
    Reader r;
    recorder.onSample = [&](size_t count) {
        if (count == 2) {
            // Stop is called on the reader's own thread here, so it must return without waiting
            // for that thread to finish.
            EXPECT_EQ(r.reader->Stop(), S_OK);
        }
    };
    ASSERT_EQ(r.open(wma, recorder), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
    EXPECT_EQ(r.reader->Stop(), S_OK);  // nothing to stop: no status
    ASSERT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_STOPPED));
    EXPECT_EQ(r.reader->Stop(), S_OK);
    // A stopped run is not restarted by Start; CallsOutOfTurn shows that a reader can be opened
    // again after Close.
    EXPECT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), E_UNEXPECTED);
    EXPECT_EQ(r.reader->Close(), S_OK);
    EXPECT_EQ(recorder.samples.size(), 2u);
    // Stop succeeds three times but WMT_STOPPED appears once, for the call that ended a run.
    EXPECT_EQ(recorder.statuses,
              (std::vector<WMT_STATUS>{WMT_OPENED, WMT_STARTED, WMT_STOPPED, WMT_CLOSED}));
}

TEST(WmReader, CloseWhilePausedStopsTheRun) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 2.0);
    Recorder recorder;
    Reader r;
    recorder.onSample = [&](size_t count) {
        if (count == 1) {
            r.reader->Pause();
        }
    };
    ASSERT_EQ(r.open(wma, recorder), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
    ASSERT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(recorder.await([&] { return !recorder.samples.empty(); }));
    // Nobody calls Resume, so Close itself has to wake the held reader and end its run.
    EXPECT_EQ(r.reader->Close(), S_OK);
    EXPECT_EQ(recorder.statuses,
              (std::vector<WMT_STATUS>{WMT_OPENED, WMT_STARTED, WMT_STOPPED, WMT_CLOSED}));
    EXPECT_EQ(recorder.samples.size(), 1u);
}

TEST(WmReader, FilesThatDoNotOpen) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 1.0);
    const std::vector<uint8_t> bytes = sxtest::readFile(wma);
    sxtest::writeFile(dir.file("empty.wma"), std::vector<uint8_t>{});
    sxtest::writeFile(dir.file("head.wma"),
                      std::vector<uint8_t>(bytes.begin(), bytes.begin() + 400));
    std::vector<uint8_t> garbage(20000);
    for (size_t i = 0; i < garbage.size(); ++i) {
        // A fixed arithmetic pattern, the same on each run: the product is shifted, then cut to a
        // byte. For i = 1, 7919 >> 3 is 989, stored as 221.
        garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
    }
    sxtest::writeFile(dir.file("garbage.wma"), garbage);
    struct Case {
        const char* name;
        HRESULT result;
    };
    for (const Case& c :
         {Case{"missing.wma", NS_E_FILE_NOT_FOUND}, Case{"empty.wma", NS_E_INVALID_DATA},
          Case{"head.wma", NS_E_INVALID_DATA}, Case{"garbage.wma", NS_E_INVALID_DATA}}) {
        SCOPED_TRACE(c.name);
        // Each case needs a new recorder, or the WMT_OPENED of the previous file would end the
        // wait early and front() would give the previous result.
        Recorder recorder;
        Reader r;
        // Open returns S_OK even for a missing file. The failure arrives later, as the result that
        // comes with WMT_OPENED, and GetOutputProps then repeats it.
        ASSERT_EQ(r.open(dir.file(c.name), recorder), S_OK);
        ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
        EXPECT_EQ(recorder.read(recorder.results).front(), c.result);
        IWMOutputMediaProps* props = nullptr;
        EXPECT_EQ(r.reader->GetOutputProps(0, &props), c.result);
        EXPECT_EQ(props, nullptr);
        EXPECT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), E_UNEXPECTED);
        EXPECT_EQ(r.reader->Close(), S_OK);
    }
}

TEST(WmReader, DamagedAudioEndsWithoutHanging) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 2.0);
    const std::vector<uint8_t> bytes = sxtest::readFile(wma);
    const sxtest::AsfLayout layout = sxtest::asfLayout(wma);
    ASSERT_TRUE(layout.valid);
    // Cut in the middle of the data, and the data overwritten with noise
    // after its first packets.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    std::vector<uint8_t> noisy = bytes;
    // The header and the 9650 bytes after it (50 + 3 * 3200) stay as encoded, so the file still
    // opens and gives some audio before the noise.
    for (size_t i = layout.headerSize + 50 + 3 * 3200; i < noisy.size(); ++i) {
        noisy[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    sxtest::writeFile(dir.file("cut.wma"), cut);
    sxtest::writeFile(dir.file("noisy.wma"), noisy);
    const size_t whole = everyDecodedFrame(dir, wma).size();
    for (const char* name : {"cut.wma", "noisy.wma"}) {
        SCOPED_TRACE(name);
        Recorder recorder;
        Reader r;
        ASSERT_EQ(r.open(dir.file(name), recorder), S_OK);
        ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
        ASSERT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), S_OK);
        ASSERT_TRUE(recorder.awaitStatus(WMT_EOF));
        const size_t got = recorder.read(recorder.pcm).size();
        EXPECT_GT(got, 0u);
        EXPECT_LT(got, whole);
        EXPECT_EQ(r.reader->Close(), S_OK);
    }
}

TEST(WmReader, FirstStreamNotAudio) {
    TempDir dir;
    const std::string asf = sxtest::makeVideoFirstAsf(dir.file("video.wma"));
    Recorder recorder;
    Reader r;
    ASSERT_EQ(r.open(asf, recorder), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
    // Opening succeeds although there is no audio in first place; output 0 simply describes the
    // video stream.
    EXPECT_EQ(recorder.read(recorder.results).front(), S_OK);
    const OutputType type = outputType(r.reader);
    ASSERT_EQ(type.status, S_OK);
    EXPECT_EQ(type.major, WMMEDIATYPE_Video);
    EXPECT_EQ(r.reader->Close(), S_OK);
}

TEST(WmReader, AudioWithoutADecoderReportsTheMissingCodec) {
    TempDir dir;
    const std::string asf = sxtest::makeAacInAsf(dir.file("aac.wma"));
    Recorder recorder;
    Reader r;
    ASSERT_EQ(r.open(asf, recorder), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
    const OutputType type = outputType(r.reader);
    ASSERT_EQ(type.status, S_OK);
    EXPECT_EQ(type.major, WMMEDIATYPE_Audio);
    ASSERT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), S_OK);
    ASSERT_TRUE(recorder.awaitStatus(WMT_EOF));
    EXPECT_EQ(r.reader->Close(), S_OK);
    // The missing codec is reported before WMT_OPENED, and the open still goes through. The run
    // then starts and ends normally, just without samples.
    EXPECT_EQ(recorder.statuses, (std::vector<WMT_STATUS>{WMT_MISSING_CODEC, WMT_OPENED,
                                                          WMT_STARTED, WMT_EOF, WMT_CLOSED}));
    // The subtype of wave format 0xFF.
    EXPECT_EQ(recorder.missingCodec, u"{000000FF-0000-0010-8000-00AA00389B71}");
    EXPECT_TRUE(recorder.samples.empty());
}

TEST(WmReader, CallsOutOfTurn) {
    TempDir dir;
    const std::string wma = sxtest::makeWma(dir.file("tone.wma"), 1.0);
    Recorder recorder;
    Reader r;
    EXPECT_EQ(r.reader->Open(nullptr, &recorder, nullptr), E_INVALIDARG);
    EXPECT_EQ(r.reader->Start(0, 0, 1.0f, nullptr), E_UNEXPECTED);
    ASSERT_EQ(r.open(wma, recorder), S_OK);
    // The second Open comes without waiting for WMT_OPENED: the reader counts as in use from the
    // moment the first call returns.
    EXPECT_EQ(r.open(wma, recorder), E_UNEXPECTED);
    ASSERT_TRUE(recorder.awaitStatus(WMT_OPENED));
    IWMOutputMediaProps* props = nullptr;
    EXPECT_EQ(r.reader->GetOutputProps(1, &props), E_INVALIDARG);
    // Only a start at 0 is supported. The refusal begins no run, so the Close below works as on a
    // file that was never started.
    EXPECT_EQ(r.reader->Start(kSecond, 0, 1.0f, nullptr), E_NOTIMPL);
    EXPECT_EQ(r.reader->Close(), S_OK);
    // Closed, it opens again.
    ASSERT_EQ(r.open(wma, recorder), S_OK);
    // Closes without waiting for this second open to report, so Close has to cope with an opening
    // that may still be in progress.
    EXPECT_EQ(r.reader->Close(), S_OK);
}

}  // namespace
