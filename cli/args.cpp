#include "args.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

Args::Args(int argc, char** argv, int first, const std::vector<std::string>& valueOptions) {
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2);
            const size_t eq = name.find('=');
            if (eq != std::string::npos && std::find(valueOptions.begin(), valueOptions.end(),
                                                     name.substr(0, eq)) != valueOptions.end()) {
                options_.emplace(name.substr(0, eq), name.substr(eq + 1));
            } else if (std::find(valueOptions.begin(), valueOptions.end(), name) !=
                       valueOptions.end()) {
                if (i + 1 >= argc) {
                    error_ = "option --" + name + " needs a value";
                    continue;
                }
                options_.emplace(name, argv[++i]);
            } else {
                flags_.push_back(name);
            }
        } else {
            positionals_.push_back(arg);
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
