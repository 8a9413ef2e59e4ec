// The exit statuses every command uses, and the library's texts for the codes
// of its failures.
#pragma once

#include <cstdint>
#include <string>

constexpr int kExitDone = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;
constexpr int kExitNoSound = 4;  // play found no sound output

// The line every --help ends with.
extern const char kExitStatusHelp[];

// The library's text for a status code, such as "The disk is full".
std::string statusText(int32_t code);
// The text of the library's last failure, "" when it recorded none.
std::string lastFailureText();
