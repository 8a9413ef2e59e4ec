// The tool's commands. Each takes the arguments after its name and returns
// the process exit status.
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"

struct Command {
    const char* name;
    const char* synopsis;
    int (*run)(int argc, char** argv, int first);
};

// sxconvert convert IN OUT [options]
int runConvert(int argc, char** argv, int first);
struct ConvertPlan;
class Args;
// What a conversion command checks before it asks about an existing OUT: an
// error text, or "".
std::string checkConversion(const ConvertPlan& plan);
// Runs a planned conversion as convert does, with its options in args: the
// scratch folder, the progress line, pause and cancel, the messages and the
// exit status (cli/convert_command.cpp).
int runPlannedConversion(Args& args, ConvertPlan& plan);
// sxconvert play FILE [--device D] [--driver M]: cli/play_command.cpp.
int runPlay(int argc, char** argv, int first);
// sxconvert tags: cli/tags_command.cpp.
int runTags(int argc, char** argv, int first);
// sxconvert info FILE... [--json]: cli/info_command.cpp.
int runInfo(int argc, char** argv, int first);

// sxconvert --version.
int runVersion();
// sxconvert batch IN... --to TYPE --out DIR [-j N] [options of convert].
int runBatch(int argc, char** argv, int first);

// The folder holding lame_enc.so, with its final '/'.
std::string encoderFolder();

// Prints a message to standard error and returns the status to exit with (a
// usage error unless told otherwise).
int fail(const std::string& message, int status = kExitUsage);

// sxconvert tags for a Windows Media file: writes the NAME=VALUE pairs
// (cli/wm_tags_command.cpp).
int wmTags(const std::string& file, const std::vector<std::string>& sets);
// sxconvert picture FILE list|add|export|delete|delete-all ...
int runPictureCommand(int argc, char** argv, int first);
// sxconvert ape-encode IN.wav OUT.ape [--level N] and ape-decode IN.ape OUT.wav.
int apeEncodeCommand(int argc, char** argv, int first);
int apeDecodeCommand(int argc, char** argv, int first);
