/*
 * Runs command-line media tools on a file and turns their text or raw output into numbers, strings
 * and samples that tests can compare. The Xing count alone is read straight from the file's bytes.
 */
#include "media_probe.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "channel_tones.h"
#include "test_support.h"

namespace sxtest {

std::string ffprobe(const std::string& path, const std::string& entries) {
    return trimmed(mustRun("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                           " -of default=nw=1:nk=1 " + quote(path)));
}

size_t packetCount(const std::string& path) {
    // The counting option rides along in entries, which goes into the command unquoted.
    return std::stoul(ffprobe(path, "stream=nb_read_packets -count_packets"));
}

std::vector<size_t> packetSizes(const std::string& path) {
    std::vector<size_t> sizes;
    const std::string out =
        mustRun("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 " +
                quote(path));
    size_t start = 0;
    while (start < out.size()) {
        // Without a final line break end is npos: substr takes the rest, and start then moves to
        // the end and stops the loop.
        const size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        if (!line.empty()) {
            sizes.push_back(std::stoul(line));
        }
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return sizes;
}

std::string mediainfo(const std::string& path, const std::string& fields) {
    return trimmed(mustRun("mediainfo --Inform=" + quote("Audio;" + fields) + " " + quote(path)));
}

int64_t xingFrames(const std::string& path, const char* tag) {
    const std::vector<uint8_t> data = readFile(path);
    // Only a tag that starts in the first 64 bytes is found.
    const size_t limit = std::min<size_t>(data.size(), 64);
    for (size_t i = 0; i + 12 <= data.size() && i < limit; ++i) {
        // After the tag come 4 flag bytes, whose lowest bit says a count is present, then the
        // big-endian count: 00 00 01 2C gives 300.
        if (std::memcmp(data.data() + i, tag, 4) == 0 && (data[i + 7] & 1) != 0) {
            return static_cast<int64_t>(data[i + 8]) << 24 | data[i + 9] << 16 | data[i + 10] << 8 |
                   data[i + 11];
        }
    }
    return -1;
}

size_t mpg123Frames(const std::string& path, int channels) {
    // Two bytes a sample: 176400 bytes with 2 channels give 44100.
    return mustRun("mpg123 -q -s " + quote(path)).size() / (2 * static_cast<size_t>(channels));
}

std::vector<int16_t> ffmpegSamples16(const std::string& path, const std::string& raw,
                                     const std::string& options) {
    mustRun("ffmpeg -v error -y -i " + quote(path) + " " + options + " -f s16le -c:a pcm_s16le " +
            quote(raw) + " 2>&1");
    return samples16(readFile(raw));
}

void expectSamplesWithin(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs,
                         int tolerance) {
    // Leaves only this function, before the loop could index past a shorter run; the caller
    // carries on.
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    }
    EXPECT_LE(worst, tolerance);
}

}  // namespace sxtest
