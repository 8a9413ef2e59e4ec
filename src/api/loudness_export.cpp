// The exported loudness calls: measuring files, writing their loudness tags,
// and the loudness target of conversions.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "convert/last_error.h"
#include "convert/loudness.h"
#include "convert/loudness_meter.h"
#include "convert/run_job.h"
#include "convert/thread_count.h"
#include "formats/formats.h"
#include "sxconvert.h"
#include "tags/gain_tags.h"
#include "tags/tag_file.h"

namespace {

// Copies what the caller's record has room for.
void fill(SXLoudness* out, const SXLoudness& value) {
    // The smaller of the two sizes bounds the copy, so nothing is written past the caller's
    // record, and its structSize comes back unchanged.
    const uint32_t size = std::min<uint32_t>(out->structSize, sizeof(SXLoudness));
    SXLoudness copy = value;
    copy.structSize = out->structSize;
    std::memcpy(out, &copy, size);
}

// The style is looked up by the file's name. A format that is unknown, has no tag adapter or has
// no gain style of its own falls back to kReplayGainTags.
const GainTagStyle& styleOf(const DualString& path) {
    const FormatDescriptor* format = builtinTypes().formatOfName(path);
    return format != nullptr && format->tags != nullptr && format->tags->gain != nullptr
               ? *format->tags->gain
               : kReplayGainTags;
}

// The result slot of one file. Only the worker that drew the file's index writes to it, so the
// slots need no lock.
struct Measured {
    LoudnessMeter meter;
    HRESULT status = S_OK;
};

// Measures every file, as many at once as there are threads, the threads
// left over given to the decoders.
void measureAll(const SXCHAR* const* paths, uint32_t count, std::vector<Measured>& results) {
    const uint32_t threads = threadsFor(threadSetting());
    const uint32_t workers = std::min(count, threads);
    // With 8 threads and 3 files, 3 workers run and each decoder gets 8 / 3 = 2 threads; with 20
    // files, 8 workers get 1 each. The inner max avoids a division by zero when count is 0.
    const uint32_t each = std::max(1u, threads / std::max(1u, workers));
    std::atomic<uint32_t> nextFile{0};
    const auto work = [&] {
        // The atomic increment hands each index to exactly one worker, so a worker that finishes a
        // short file simply draws the next one.
        for (uint32_t i = nextFile++; i < count; i = nextFile++) {
            ConversionJob job;
            ConvertParams params{};
            params.inputName = paths[i];
            // An exception leaving a thread's function would end the process. Caught here, it
            // becomes the status of this one file, and the worker goes on with the others.
            try {
                results[i].status =
                    measureInput(job, params, builtinTypes(), each, results[i].meter);
            } catch (const std::bad_alloc&) {
                results[i].status = E_OUTOFMEMORY;
            } catch (...) {
                results[i].status = E_FAIL;
            }
        }
    };
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread is a worker too and runs the same lambda
    // below.
    for (uint32_t w = 1; w < workers; ++w) {
        pool.emplace_back(work);
    }
    work();
    // The workers use results and the locals of this function by reference, so they must all have
    // ended before it returns and the caller reads the slots.
    for (std::thread& t : pool) {
        t.join();
    }
}

HRESULT measure(const SXCHAR* const* paths, uint32_t count, SXLoudness* tracks, SXLoudness* album) {
    // Sized once and never resized: the workers write into its elements, and meters below keeps
    // pointers to them.
    std::vector<Measured> results(count);
    measureAll(paths, count, results);
    HRESULT first = S_OK;
    double albumPeak = 0;
    std::vector<LoudnessMeter*> meters;
    for (uint32_t i = 0; i < count; ++i) {
        const Measured& m = results[i];
        SXLoudness value{};
        value.status = m.status;
        // A failed file reports its status with zeros for the values, and it does not stop the
        // other files from being reported.
        if (succeeded(m.status)) {
            value.integrated = m.meter.integrated();
            value.truePeak = m.meter.truePeak();
            value.gain = GainTags::gain(styleOf(DualString(paths[i])), value.integrated);
            albumPeak = std::max(albumPeak, value.truePeak);
            meters.push_back(&results[i].meter);
        } else if (succeeded(first)) {
            // This keeps the first failure in the order of paths, not the first in time, so the
            // result does not depend on how the threads ran.
            first = m.status;
        }
        fill(&tracks[i], value);
    }
    // The album gets values only if every file succeeded; otherwise its record carries just the
    // first failure. Its loudness is taken from the meters together rather than from the finished
    // track values, and its peak is the highest track peak.
    if (album != nullptr) {
        SXLoudness value{};
        value.status = first;
        if (succeeded(first)) {
            value.integrated = LoudnessMeter::together(meters);
            value.truePeak = albumPeak;
            value.gain = GainTags::gain(kReplayGainTags, value.integrated);
        }
        fill(album, value);
    }
    return first;
}

// The gain in the caller's record is not passed on; only the loudness and the peak go to the tag
// writer.
MeasuredLoudness measured(const SXLoudness& value) {
    return {value.integrated, value.truePeak};
}

HRESULT writeTags(const SXCHAR* path, const SXLoudness& track, const SXLoudness* album) {
    const DualString name(path);
    const FormatDescriptor* format = builtinTypes().formatOfName(name);
    const TagAdapter* tags = format != nullptr ? format->tags : nullptr;
    const std::optional<MeasuredLoudness> albumValues =
        album != nullptr ? std::optional(measured(*album)) : std::nullopt;
    // The tags are merged as changes in the style of the file's format, with album values only
    // when the caller gave an album record.
    return TagFile::merge(name, tags,
                          GainTags::changes(styleOf(name), measured(track), albumValues));
}

}  // namespace

extern "C" {

SXAPI int32_t SXMeasureLoudness(const SXCHAR* const* paths, uint32_t count, SXLoudness* tracks,
                                SXLoudness* album) {
    // All records are checked before any file is measured, so a bad one leaves every output
    // untouched. The loop stops at the first fault it finds.
    bool valid =
        paths != nullptr && tracks != nullptr && (album == nullptr || album->structSize >= 8);
    for (uint32_t i = 0; valid && i < count; ++i) {
        valid = paths[i] != nullptr && tracks[i].structSize >= 8;
    }
    if (!valid) {
        setLastError(E_INVALIDARG);
        return -1;
    }
    try {
        // The records are filled even when this fails, so after a result of -1 the caller can
        // still read the status of each track.
        const HRESULT status = measure(paths, count, tracks, album);
        setLastError(status);
        return failed(status) ? -1 : 0;
    } catch (const std::bad_alloc&) {
        setLastError(E_OUTOFMEMORY);
        return -1;
    }
}

SXAPI int32_t SXWriteLoudnessTags(const SXCHAR* path, const SXLoudness* track,
                                  const SXLoudness* album) {
    // Measuring accepts short records because it only fills what fits. Here the fields are read,
    // so the full record is required.
    const auto complete = [](const SXLoudness* r) { return r->structSize >= sizeof(SXLoudness); };
    if (path == nullptr || track == nullptr || !complete(track) ||
        (album != nullptr && !complete(album))) {
        setLastError(E_INVALIDARG);
        // Unlike the measuring call, this one returns the status code itself, not -1.
        return E_INVALIDARG;
    }
    try {
        const HRESULT status = writeTags(path, *track, album);
        setLastError(status);
        return status;
    } catch (const std::bad_alloc&) {
        setLastError(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    } catch (...) {
        setLastError(E_FAIL);
        return E_FAIL;
    }
}

SXAPI int32_t SXSetLoudnessTarget(int32_t enabled, double targetLufs, double peakLimitDbtp) {
    // With enabled at 0 the target is cleared and the two numbers are ignored.
    const std::optional<LoudnessTarget> target =
        enabled != 0 ? std::optional(LoudnessTarget{targetLufs, peakLimitDbtp}) : std::nullopt;
    if (!setLoudnessTarget(target)) {
        setLastError(E_INVALIDARG);
        return -1;
    }
    setLastError(S_OK);
    return 0;
}

}  // extern "C"
