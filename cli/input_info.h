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

// Reads the header of a RIFF/WAVE file; `known` stays false for other files
// and for headers that do not hold together.
InputInfo inspectInput(const std::string& path);
