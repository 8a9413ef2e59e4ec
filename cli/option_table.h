// The commands of the tool and their options, declared once: the parser
// reads them, --help is written from them, and so is the man page (at build
// time, by cli/man/make_man_page.cpp).
#pragma once

#include <cstdio>
#include <span>
#include <string>

struct Option {
    const char* name;   // the long name, without "--"
    char letter;        // the short form, or 0
    const char* value;  // what the value stands for ("TYPE"); null for a flag
    const char* text;   // what it does, in lines of --help
};

struct CommandSpec {
    const char* name;        // "convert"
    const char* synopsis;    // its line in the tool's usage
    const char* usage;       // the "usage:" lines of --help
    const char* about = "";  // what --help says before the options
    std::span<const Option> options;
    size_t leading = 0;  // of options, listed before those passed on
    // Options the command also takes, listed by another command ("the
    // options of sxconvert convert") when passedOnText names them.
    std::span<const Option> passedOn = {};
    const char* passedOnText = nullptr;
    const char* after = "";    // what --help says after the options
    bool exitStatuses = true;  // --help ends with the exit statuses
};

// Every command, in the order of the tool's usage.
std::span<const CommandSpec> commandSpecs();
// The command of that name; null when there is none.
const CommandSpec* commandSpec(const std::string& name);
// The long name a short option stands for in every command; null for none.
const char* longNameOf(char letter);

// The whole --help text of a command, and its part before the exit
// statuses.
std::string helpText(const CommandSpec& command);
std::string usageText(const CommandSpec& command);
// The options as a man page lists them: a subsection of .TP paragraphs for
// each command.
std::string manOptions();
