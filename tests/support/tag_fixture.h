// Tagged fixtures of every format, made by independent taggers (mutagen,
// ffmpeg, vorbiscomment, eyeD3), and the tags mutagen reads back under the
// common names.
#pragma once

#include <string>
#include <vector>

namespace sxtest {

// The common tags every fixture carries, "NAME=value", sorted.
const std::vector<std::string>& fixtureTags();
// The front cover of the fixtures: a small PNG-like byte run.
const std::vector<uint8_t>& fixtureCover();

// A 1-second tone of the format named by ext ("ogg", "mp3", "ape", "wav",
// "wma", "m4a") carrying fixtureTags() and fixtureCover(), made once per build
// folder; returns its path.
std::string taggedFixture(const std::string& ext);

// What mutagen reads from a file under the common names: sorted lines
// "NAME=value" (track and disc numbers without leading zeros), and
// "PICTURE=type:mime:bytes:md5" per picture. WAV files are read from their
// ID3v2 chunk. "error: ..." when mutagen cannot read it.
std::vector<std::string> mutagenTags(const std::string& path);

// ffprobe's format and stream tags, "name=value" lines with lower-case names, sorted.
std::vector<std::string> ffprobeTags(const std::string& path);

// MD5 of the audio as ffmpeg decodes it to 16-bit PCM.
std::string audioMd5(const std::string& path);

}  // namespace sxtest
