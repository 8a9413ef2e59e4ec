// Running the MP3 and Ogg source stages alone, as a chain opens its source,
// into a CollectStage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collect_stage.h"
#include "formats/mp3/mp3_input_stage.h"
#include "formats/ogg/ogg_input_stage.h"
#include "util/wave_header.h"

namespace sxtest {

// What a source stage did in one run.
struct SourceRun {
    HRESULT status = 0;
    // The PCM format the stage declared.
    WAVEFORMATEX declared{};
    std::vector<uint8_t> pcm;
    uint32_t position = 0;
    uint32_t transforms = 0;
    uint32_t largestChunk = 0;
};

// Reads what the sink kept after `stage` ran into it.
inline void keepSinkResults(SourceRun& run, const Stage& stage, CollectStage& sink) {
    run.pcm = std::move(sink.bytes);
    run.position = stage.currentPosition();
    run.transforms = static_cast<uint32_t>(sink.transforms);
    run.largestChunk = sink.largestChunk;
}

// An Mp3InputStage on mp3 with the probe's record, the probe's rate and
// mode-rule channels requested and reads of bufferSize bytes. A file without
// a stream has no record; the stage is then asked for nothing in particular.
inline SourceRun runMp3Source(const std::string& mp3, uint32_t bufferSize = kDefaultBufferSize) {
    const DualString name(mp3.c_str());
    const FormatRecord probed = probeMp3Input(name).value_or(FormatRecord());
    const WAVEFORMATEX request =
        makePcmFormat(probed->nSamplesPerSec, 16, probed->nChannels == 3 ? 1 : 2);
    CollectStage sink;
    Mp3InputStage stage;
    SourceRun run;
    run.status = stage.open(probed.get(), &request, bufferSize, name, DualString(), 0, &sink, 0);
    run.declared = stage.declaredFormat();
    keepSinkResults(run, stage, sink);
    return run;
}

// An OggInputStage on path asked for request (null: the stream's own
// format); the sink cancels the source after cancelAfter transforms (0:
// never).
inline SourceRun runOggSource(const std::string& path, const WAVEFORMATEX* request = nullptr,
                              uint32_t cancelAfter = 0) {
    OggInputStage stage;
    CollectStage sink;
    sink.afterTransform = [&stage, cancelAfter](int transforms) {
        if (cancelAfter != 0 && static_cast<uint32_t>(transforms) == cancelAfter) {
            stage.cancel();
        }
    };
    SourceRun run;
    run.status = stage.open(nullptr, request, kDefaultBufferSize, DualString(path.c_str()),
                            DualString(), 0, &sink, 0);
    run.declared = stage.outputFormat();
    keepSinkResults(run, stage, sink);
    return run;
}

}  // namespace sxtest
