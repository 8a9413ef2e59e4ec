// What the output stages are set up with. The dispatcher reads it once from
// the host's request and hands it to the output stage's factory, so no stage
// reads the host's record or a process-wide value.
#pragma once

#include <cstdint>

#include "sxconvert.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"

struct StageSettings {
    // The MP3 encoder library's folder with its final separator, as the host
    // gave it; the library's file name is appended with no separator. Empty:
    // the folder beside this library.
    DualString encoderDirectory;
    uint16_t channels = 0;       // as requested; 0: two (MP3: 3 is one channel)
    uint32_t sampleRate = 0;     // Hz
    uint16_t bitsPerSample = 0;  // of the PCM fed to the encoder; 0: 16
    uint32_t wmaKbps = 0;        // WMA bit rate in kbit/s
    uint32_t apeLevel = 0;       // APE compression level
    uint32_t oggQuality = 0;     // Ogg quality number, used when oggBitrate is 0
    uint32_t oggBitrate = 0;     // Ogg nominal bit rate in bits per second; 0: quality mode
    uint32_t oggMinBitrate = 0;  // 0: none
    uint32_t oggMaxBitrate = 0;  // 0: none
    // The open file the output stage writes, created for it by the
    // conversion (not owned); null: the stage opens its output name itself.
    FileWrapper* outputFile = nullptr;
    // Threads the conversion may use, fixed when it starts (at least 1).
    uint32_t threads = 1;

    // The settings of params' request. The format block's nAvgBytesPerSec
    // carries the WMA bit rate, the APE level and the Ogg quality number.
    static StageSettings fromRequest(const ConvertParams& params,
                                     const DualString& encoderDirectory = DualString());
};
