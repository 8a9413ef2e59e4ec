// The settings of one conversion from the tool's options: the request for
// SXConvertFile and the warnings about values adjusted or ignored. Shared by
// convert and batch.
#pragma once

#include <string>
#include <vector>

#include "args.h"
#include "input_info.h"
#include "sxconvert.h"

struct ConvertRequest {
    ConvertParams params{};
    std::u16string input;  // the names params points at
    std::u16string output;
    InputInfo info;  // what the input holds, as far as the tool can tell
    std::vector<std::string> warnings;
};

// The options of convert that batch passes on to each conversion.
extern const std::vector<std::string> kConvertValueOptions;
extern const std::vector<std::string> kConvertFlags;

// The output type code for a name or an extension ("ogg"); -1 when unknown.
int outputTypeFor(const std::string& name);
// The extension of an output type code ("ogg").
std::string outputExtension(int type);
// The library's input type of a file name by its last three letters ("wav",
// "mp3", "ogg", "wma" or "ape"), with an ".oga" name taken as "ogg"; "" when
// the name is of no input type.
std::string inputTypeOf(const std::string& path);
// True when the library reads path as it is named (its last three letters
// give the type); false for names such as ".oga" that need another name.
bool libraryReadsName(const std::string& path);

// Fills request for converting in into out as type (an SX_OUTPUT_* code)
// from the options in args. in must be named as the library reads it. An
// error text on bad usage, else "".
std::string buildRequest(Args& args, const std::string& in, const std::string& out, int type,
                         ConvertRequest& request);
