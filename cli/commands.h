// The tool's commands. Each takes the arguments after its name and returns
// the process exit status.
#pragma once

#include <string>
#include <vector>

// The exit statuses of every command.
constexpr int kExitCancelled = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

struct Command {
    const char* name;
    const char* synopsis;
    int (*run)(int argc, char** argv, int first);
};

// sxconvert convert IN OUT [options]
int runConvert(int argc, char** argv, int first);
// sxconvert tags: cli/tags_command.cpp.
int runTags(int argc, char** argv, int first);

// sxconvert --version.
int runVersion();
// sxconvert batch IN... --to TYPE --out DIR [-j N] [options of convert].
int runBatch(int argc, char** argv, int first);

// The folder holding lame_enc.so, with its final '/'.
std::string encoderFolder();

// Prints a message to standard error and returns the status to exit with.
int fail(const std::string& message, int status = 2);

// sxconvert tags for a Windows Media file: lists its attributes when sets is
// empty, else writes the NAME=VALUE pairs (cli/wm_tags_command.cpp).
int wmTags(const std::string& file, const std::vector<std::string>& sets);
// sxconvert picture FILE.wma list|add|export|delete|delete-all ...
int runPictureCommand(int argc, char** argv, int first);
// sxconvert ape-encode IN.wav OUT.ape [--level N] and ape-decode IN.ape OUT.wav.
int apeEncodeCommand(int argc, char** argv, int first);
int apeDecodeCommand(int argc, char** argv, int first);
