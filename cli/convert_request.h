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

// Where a conversion reads and writes, and what a command asks of it beyond
// the options of convert.
struct ConvertPlan {
    std::string in;  // as the user named it
    std::string out;
    std::string libraryIn;  // what the library reads and writes
    std::string libraryOut;
    int type = -1;  // SX_OUTPUT_*
    bool fromStdin = false;
    bool toStdout = false;
    bool streamed = false;  // the library writes a pipe or a device as it goes
    // The input must be of this type (SX_INPUT_*; 0: any), else the tool
    // says "IN: " + wrongInput.
    int32_t requiredInput = SX_INPUT_UNKNOWN;
    std::string wrongInput;
    bool typeByContent = false;         // standard input's type comes from what it holds
    std::vector<std::string> warnings;  // about the plan, such as a name that lies
    bool inputBits = false;             // the output has the input's bits per sample
    uint8_t addFlags = 0;               // ConvertParams.flags set and cleared beyond the options
    uint8_t dropFlags = 0;
};

// The output type code for a name or an extension ("ogg"); -1 when unknown.
int outputTypeFor(const std::string& name);
// The extension of an output type code ("ogg").
std::string outputExtension(int type);
// The type code (SX_OUTPUT_*) of the format a file's extension names ("oga"
// names Ogg Vorbis); -1 when it names none.
int typeOfName(const std::string& path);
// True when path has the own extension of type ("ogg", not "oga"): the
// library then reads it as that type by its name.
bool namedAs(const std::string& path, int type);

// The --threads (-T) value, fallback when it is absent: 0 for all cores,
// else the threads of one conversion. An error text for a bad value, else "".
std::string threadCount(Args& args, long fallback, int32_t* threads);

// Sets the library's loudness target from --normalize LUFS and --peak-limit
// DBTP (off without --normalize). An error text for a bad value, else "".
std::string setLoudnessTarget(Args& args);

// Fills request for converting in into out as type (an SX_OUTPUT_* code)
// from the options in args. in must be named as the library reads it. An
// error text on bad usage, else "".
std::string buildRequest(Args& args, const std::string& in, const std::string& out, int type,
                         ConvertRequest& request);
