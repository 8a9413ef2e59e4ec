/*
 * Asks the library what a file holds and copies the answer into an InputInfo. known is set last,
 * after all the copied fields; a failed call or an input without channels returns earlier with a
 * code in error.
 */
#include "input_info.h"

#include "sxconvert.h"
#include "util/utf_text.h"

InputInfo inspectInput(const std::string& path) {
    InputInfo info;
    const std::u16string name = toUtf16(path, Malformed::Escape);
    SXInputInfo found{};
    found.structSize = sizeof found;
    if (SXGetInputInfo(name.c_str(), &found) != 0) {
        info.error = SXGetLastError();
        return info;
    }
    if (found.channels == 0) {
        info.error = SX_E_BAD_INPUT;
        return info;
    }
    info.inputType = found.inputType;
    info.sampleRate = found.sampleRate;
    info.channels = found.channels;
    info.bitsPerSample = found.bitsPerSample;
    info.durationMs = found.durationMs;
    info.bitrateKbps = found.bitrateKbps;
    info.formatTag = found.formatTag;
    info.known = true;
    return info;
}
