// What the tool can tell about an input file before converting it: its
// type, sample format and duration, as the library's own probe reads them.
#pragma once

#include <cstdint>
#include <string>

struct InputInfo {
    bool known = false;     // the fields below are filled
    int32_t inputType = 0;  // SX_INPUT_*
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint64_t durationMs = 0;   // 0 when unknown
    uint32_t bitrateKbps = 0;  // 0 when unknown
    uint16_t formatTag = 0;    // SXInputInfo.formatTag
    int32_t error = 0;         // why not, when not known
};

// SXGetInputInfo of the file: what a conversion of it would decode. `known`
// stays false for files that cannot be read as their type.
InputInfo inspectInput(const std::string& path);
