// Reading back a WAVE file a test wrote or a reference tool decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sxconvert.h"

namespace sxtest {

struct WaveFile {
    // As the fmt chunk holds it.
    WAVEFORMATEX format{};
    // The data chunk.
    std::vector<uint8_t> data;
};

// The format and data chunks of the RIFF WAVE file at path. Fails the
// current test when the file is no RIFF WAVE file, has no data chunk, or its
// data chunk runs past the end.
WaveFile readWave(const std::string& path);

}  // namespace sxtest
