// What every output stage is set up with, whatever its format. A format's
// own settings come from the request as that format's options record, which
// its stage factory parses; no stage reads the host's record itself or a
// process-wide value.
#pragma once

#include <cstdint>

#include "util/dual_string.h"
#include "util/file_wrapper.h"

struct StageSettings {
    // The MP3 encoder library's folder with its final separator, as the host
    // gave it; the library's file name is appended with no separator. Empty:
    // the folder beside this library.
    DualString encoderDirectory;
    // The open file the output stage writes, created for it by the
    // conversion (not owned); null: the stage opens its output name itself.
    FileWrapper* outputFile = nullptr;
    // Threads the conversion may use, fixed when it starts (at least 1).
    uint32_t threads = 1;
    // Gain in dB that the converter applies to the decoded PCM (0: none).
    double gainDb = 0;
};
