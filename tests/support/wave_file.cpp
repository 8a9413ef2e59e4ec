/*
 * Walks the chunks of a RIFF file held in memory and copies out the format fields and the audio
 * bytes, reporting problems as test failures while still returning what it found.
 */
#include "wave_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_support.h"
#include "util/wave_header.h"

namespace sxtest {

WaveFile readWave(const std::string& path) {
    const std::vector<uint8_t> file = readFile(path);
    WaveFile wave;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        ADD_FAILURE() << path << " is no WAVE file";
        return wave;
    }
    bool sawData = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const uint32_t size = getLe32(&file[at + 4]);
        const size_t body = at + 8;
        // Limits a chunk to the bytes left: one that claims 1000 with 600 remaining gives 600, so
        // neither the copy nor the next position leaves the file.
        const size_t have = std::min<size_t>(size, file.size() - body);
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && have >= 16) {
            wave.format.wFormatTag = getLe16(&file[body]);
            wave.format.nChannels = getLe16(&file[body + 2]);
            wave.format.nSamplesPerSec = getLe32(&file[body + 4]);
            wave.format.nAvgBytesPerSec = getLe32(&file[body + 8]);
            wave.format.nBlockAlign = getLe16(&file[body + 12]);
            wave.format.wBitsPerSample = getLe16(&file[body + 14]);
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            EXPECT_EQ(have, size) << "data chunk runs past the end of " << path;
            wave.data.assign(file.begin() + static_cast<std::ptrdiff_t>(body),
                             file.begin() + static_cast<std::ptrdiff_t>(body + have));
            sawData = true;
        }
        // Chunks start at even offsets, so an odd one is followed by a pad byte: a 5-byte body at
        // 20 puts the next header at 26.
        at = body + have + (have & 1);
    }
    EXPECT_TRUE(sawData) << path << " has no data chunk";
    return wave;
}

}  // namespace sxtest
