// What the tool can tell about an input file before converting it: its
// sample format and duration, where its type lets it know them.
#pragma once

#include <cstdint>
#include <string>

struct InputInfo {
    bool known = false;  // the fields below are filled
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint64_t durationMs = 0;  // 0 when unknown
};

// Reads what the file's type (by its last three letters, as the library
// decides it) lets the tool know: a WAV file's header, an MP3 file's first
// frame (the duration from the size and the average bit rate), the Ogg
// Vorbis stream properties, the Windows Media format and duration, the APE
// header. `known` stays false for files that cannot be read as their type.
InputInfo inspectInput(const std::string& path);
