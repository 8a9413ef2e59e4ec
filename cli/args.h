// Command-line arguments: positionals, --name value options, repeatable
// --set options and flags, parsed once for every command.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class Args {
  public:
    // valueOptions lists the options that take a value (without "--");
    // everything else starting with "--" is a flag. The short forms (-h, -v,
    // -y, -n, -b, -q, -r, -c, -t, -j, -T) stand for their long names; "-" alone
    // is a positional, and so is everything after "--".
    Args(int argc, char** argv, int first, const std::vector<std::string>& valueOptions);

    const std::vector<std::string>& positionals() const { return positionals_; }
    bool flag(const std::string& name) const;
    // Every flag given, in order.
    const std::vector<std::string>& flags() const { return flags_; }
    std::optional<std::string> value(const std::string& name) const;
    // All values given to a repeatable option, in order.
    std::vector<std::string> values(const std::string& name) const;
    // The value as a number, or fallback when absent; sets error() when malformed.
    long number(const std::string& name, long fallback);
    const std::string& error() const { return error_; }

  private:
    std::vector<std::string> positionals_;
    std::multimap<std::string, std::string> options_;
    std::vector<std::string> flags_;
    std::string error_;
};
