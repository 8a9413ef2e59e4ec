// The library's list of formats (SXGetFormatInfo), read once: the tool's
// type names, suffixes and titles, and each format's tag fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tags/tag_names.h"

struct FormatEntry {
    std::string name;                   // "ogg"
    std::string title;                  // "Ogg Vorbis"
    std::vector<std::string> suffixes;  // "ogg", "oga": the first the usual one
    int inputType = 0;                  // SX_INPUT_*; 0: not read
    int outputType = -1;                // SX_OUTPUT_*; -1: not written
    int floatOutputType = -1;
    TagFormat tags = TagFormat::None;
};

const std::vector<FormatEntry>& formatList();
// The format of a suffix (without the dot, in any case); null when none.
const FormatEntry* formatOfSuffix(std::string_view suffix);
// The format whose suffix ends the name, as the library decides it (in any
// case, no dot needed); null when none.
const FormatEntry* formatOfName(std::u16string_view name);
// By type code; null when no format has it.
const FormatEntry* formatOfInput(int inputType);
const FormatEntry* formatOfOutput(int outputType);
// The names of the formats written to files, "wav, mp3, ... or opus".
std::string fileTypeNames();
// The tag fields of the file's format by its name; None when it holds none.
TagFormat tagFormatOf(std::u16string_view name);
