// The tool's commands. Each entry point, NAMECommand, takes the arguments
// after the command's name and returns the process exit status; its options
// are those of its entry in cli/option_table.cpp.
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"

// sxconvert convert IN OUT [options]: cli/convert_command.cpp.
int convertCommand(int argc, char** argv, int first);
// sxconvert batch IN... --to TYPE --out DIR [-j N] [options of convert].
int batchCommand(int argc, char** argv, int first);
// sxconvert play FILE [--device D] [--driver M]: cli/play_command.cpp.
int playCommand(int argc, char** argv, int first);
// sxconvert info FILE... [--json]: cli/info_command.cpp.
int infoCommand(int argc, char** argv, int first);
// sxconvert tags: cli/tags_command.cpp.
int tagsCommand(int argc, char** argv, int first);
// sxconvert picture FILE list|add|export|delete|delete-all ...
int pictureCommand(int argc, char** argv, int first);
// sxconvert gain FILE... [--album]: cli/gain_command.cpp.
int gainCommand(int argc, char** argv, int first);
// sxconvert ape-encode IN.wav OUT.ape [--level N] and ape-decode IN.ape OUT.wav.
int apeEncodeCommand(int argc, char** argv, int first);
int apeDecodeCommand(int argc, char** argv, int first);
// sxconvert --version.
int versionCommand();

struct ConvertPlan;
class Args;
// What a conversion command checks before it asks about an existing OUT: an
// error text, or "".
std::string checkConversion(const ConvertPlan& plan);
// Runs a planned conversion as convert does, with its options in args: the
// scratch folder, the progress line, pause and cancel, the messages and the
// exit status (cli/convert_command.cpp).
int runPlannedConversion(Args& args, ConvertPlan& plan);

// The folder holding the encoder library (os::kEncoderFile), with its final '/'.
std::string encoderFolder();

// Prints a message to standard error and returns the status to exit with (a
// usage error unless told otherwise).
int fail(const std::string& message, int status = kExitUsage);

// sxconvert tags for a Windows Media file: writes the NAME=VALUE pairs
// (cli/wm_tags_command.cpp).
int writeWmTags(const std::string& file, const std::vector<std::string>& sets);
