// Windows Media fixtures and independent checks: files encoded by ffmpeg,
// decoded audio, ffprobe's duration, mutagen scripts, and a small ASF object
// walker of the tests' own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sxtest {

// A wmav2 file of a generated tone, made by ffmpeg; extra goes on ffmpeg's
// command line before the output (e.g. -metadata title=X).
std::string makeWma(const std::string& path, double seconds = 1.0, const std::string& extra = "");
// An ASF file whose first stream is video (wmv2), then a wmav2 stream.
std::string makeVideoFirstAsf(const std::string& path);
// An ASF file of AAC audio (wave format 0xFF), which the reader has no
// decoder for.
std::string makeAacInAsf(const std::string& path);
// MD5 of the audio decoded by ffmpeg to s16le.
std::string decodedAudioMd5(const std::string& path);
// ffprobe's format duration, as printed.
std::string probedDuration(const std::string& path);
// Runs a Python script with pythonPath() (for mutagen); returns its output.
std::string runPython(const std::string& script, int* status = nullptr);

// What a header walk finds at the top level.
struct AsfLayout {
    bool valid = false;
    uint64_t headerSize = 0;
    uint32_t childCount = 0;
    uint32_t childrenFound = 0;
    uint64_t filePropertiesSize = 0;  // the file size field of File Properties
    // The other File Properties fields.
    uint64_t dataPackets = 0;
    uint64_t playDuration = 0;
    uint64_t sendDuration = 0;
    uint64_t preroll = 0;
    uint32_t flags = 0;
    uint32_t minPacketSize = 0;
    uint32_t maxPacketSize = 0;
    // The first Stream Properties object's WAVEFORMATEX fields.
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    // The Data object's size and packet count, and the objects after it.
    uint64_t dataSize = 0;
    uint64_t dataObjectPackets = 0;
    std::vector<std::string> trailing;  // "SI" for a Simple Index
    uint32_t indexEntries = 0;          // of the Simple Index
    uint64_t paddingSize = 0;           // whole Padding object, 0 when none
    std::vector<std::string> children;  // short names in order ("FP", "CD", "ECD", "HE", ...)
};
AsfLayout asfLayout(const std::string& path);

// The bytes of the file from offset on.
std::vector<uint8_t> tailFrom(const std::string& path, uint64_t offset);

}  // namespace sxtest
