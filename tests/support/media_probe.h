// What independent tools read from a media file: ffprobe, mediainfo, mpg123,
// and the Xing tag as the bytes hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sxtest {

// The values ffprobe shows for `entries` (its -show_entries argument, which
// may carry more options) of the first audio stream, one a line, without the
// final line break.
std::string ffprobe(const std::string& path, const std::string& entries);
// Audio frames as ffmpeg's demuxer counts them (a tag frame is not one).
size_t packetCount(const std::string& path);
// The size of each audio packet, in order.
std::vector<size_t> packetSizes(const std::string& path);
// mediainfo's text for the audio template `fields`, without the final line
// break.
std::string mediainfo(const std::string& path, const std::string& fields);
// The frame count of the tag in an MP3 file's first frame ("Xing" in a VBR
// file, "Info" in a CBR file); -1 when there is none.
int64_t xingFrames(const std::string& path, const char* tag = "Xing");
// Samples per channel mpg123 decodes.
size_t mpg123Frames(const std::string& path, int channels);
// ffmpeg's decoding of a file as interleaved 16-bit samples; `options` go
// before the output (for example "-ac 2"). `raw` is the scratch file.
std::vector<int16_t> ffmpegSamples16(const std::string& path, const std::string& raw,
                                     const std::string& options = "");
// Expects two sample runs of the same length that differ by at most
// `tolerance` anywhere.
void expectSamplesWithin(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs,
                         int tolerance);

}  // namespace sxtest
