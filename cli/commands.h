// The tool's commands. Each takes the arguments after its name and returns
// the process exit status.
#pragma once

#include <string>

struct Command {
    const char* name;
    const char* synopsis;
    int (*run)(int argc, char** argv, int first);
};

// sxconvert convert IN OUT [options]
int runConvert(int argc, char** argv, int first);

// The folder holding lame_enc.so, with its final '/'.
std::string encoderFolder();

// Prints a message to standard error and returns the status to exit with.
int fail(const std::string& message, int status = 2);
