#include "args.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

// The short forms, the same for every command.
const std::pair<char, const char*> kShortOptions[] = {
    {'h', "help"},    {'v', "verbose"}, {'y', "overwrite"}, {'n', "no-clobber"},
    {'b', "bitrate"}, {'q', "quality"}, {'r', "rate"},      {'c', "channels"},
    {'t', "type"},    {'j', "jobs"},    {'T', "threads"},
};

const char* longNameOf(char c) {
    for (const auto& [letter, name] : kShortOptions) {
        if (letter == c) {
            return name;
        }
    }
    return nullptr;
}

bool takesValue(const std::vector<std::string>& valueOptions, const std::string& name) {
    return std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end();
}

}  // namespace

Args::Args(int argc, char** argv, int first, const std::vector<std::string>& valueOptions) {
    bool optionsEnd = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnd || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            positionals_.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg[1] != '-') {
            // -x VALUE, -xVALUE, or a group of flags such as -yv.
            for (size_t at = 1; at < arg.size(); ++at) {
                const char* name = longNameOf(arg[at]);
                if (name == nullptr) {
                    error_ = std::string("unknown option -") + arg[at];
                    break;
                }
                if (!takesValue(valueOptions, name)) {
                    flags_.push_back(name);
                    continue;
                }
                if (at + 1 < arg.size()) {
                    options_.emplace(name, arg.substr(at + 1));
                } else if (i + 1 < argc) {
                    options_.emplace(name, argv[++i]);
                } else {
                    error_ = std::string("option -") + arg[at] + " needs a value";
                }
                break;
            }
        } else {
            std::string name = arg.substr(2);
            const size_t eq = name.find('=');
            if (eq != std::string::npos && takesValue(valueOptions, name.substr(0, eq))) {
                options_.emplace(name.substr(0, eq), name.substr(eq + 1));
            } else if (takesValue(valueOptions, name)) {
                if (i + 1 >= argc) {
                    error_ = "option --" + name + " needs a value";
                    continue;
                }
                options_.emplace(name, argv[++i]);
            } else {
                flags_.push_back(name);
            }
        }
    }
}

bool Args::flag(const std::string& name) const {
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}

std::optional<std::string> Args::value(const std::string& name) const {
    auto range = options_.equal_range(name);
    if (range.first == range.second) {
        return std::nullopt;
    }
    return std::prev(range.second)->second;
}

std::vector<std::string> Args::values(const std::string& name) const {
    std::vector<std::string> out;
    auto range = options_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        out.push_back(it->second);
    }
    return out;
}

long Args::number(const std::string& name, long fallback) {
    const auto text = value(name);
    if (!text) {
        return fallback;
    }
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text->c_str(), &end, 0);
    if (errno != 0 || end == text->c_str() || *end != '\0') {
        error_ = "option --" + name + " needs a number, not '" + *text + "'";
        return fallback;
    }
    return n;
}
