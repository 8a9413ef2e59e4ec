// Command-line arguments: positionals, --name value options, repeatable
// --set options and flags, parsed once for every command.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "option_table.h"

class Args {
  public:
    // The options of command that take a value take the next argument (or
    // what follows "="); everything else starting with "--" is a flag. A
    // short form (-h, -v, -y, -n, -b, -q, -r, -c, -t, -j, -T) stands for its
    // long name in every command; "-" alone is a positional, and so is
    // everything after "--".
    Args(int argc, char** argv, int first, const CommandSpec& command);

    const std::vector<std::string>& positionals() const { return positionals_; }
    bool flag(const std::string& name) const;
    // Every flag given, in order.
    const std::vector<std::string>& flags() const { return flags_; }
    // The first flag given that the command does not have; "" when none.
    std::string unknownFlag() const;
    std::optional<std::string> value(const std::string& name) const;
    // All values given to a repeatable option, in order.
    std::vector<std::string> values(const std::string& name) const;
    // The value as a number, or fallback when absent; sets error() when malformed.
    long number(const std::string& name, long fallback);
    const std::string& error() const { return error_; }

    // How a command words a bad option: followed by "(sxconvert NAME --help
    // lists the options)", or the unknown one followed by the usage.
    enum class Wording { Hint, Usage };
    // --help, a malformed option and one the command does not have end the
    // command at once: the status to exit with then (after the help on
    // standard output, or the error on standard error), else none.
    std::optional<int> early(Wording wording) const;
    // Prints the command's usage to standard error: kExitUsage.
    int usageError() const;
    // "\n(sxconvert NAME --help lists the options)"
    std::string hint() const;

  private:
    const CommandSpec& command_;
    std::vector<std::string> positionals_;
    std::multimap<std::string, std::string> options_;
    std::vector<std::string> flags_;
    std::string error_;
};
