// What every output stage is set up with, whatever its format. A format's
// own settings come from the request as that format's options record, which
// its stage factory parses; no stage reads the host's record itself or a
// process-wide value.
#pragma once

#include <cstdint>

#include "util/dual_string.h"

struct StageSettings {
    // The MP3 encoder library's folder with its final separator, as the host
    // gave it; the library's file name is appended with no separator. Empty:
    // the folder beside this library.
    DualString encoderDirectory;
    // Threads the conversion may use, fixed when it starts (at least 1).
    uint32_t threads = 1;
};
