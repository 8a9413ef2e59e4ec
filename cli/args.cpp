/*
 * Sorts a command line in one pass into positionals, valued options and flags, using the command's
 * option table to tell which names take a value. The constructor does not stop on a bad argument:
 * it records a message in error_ and stores unknown long names as flags. A command normally calls
 * early() next, which turns these into an exit status, and then reads what it needs through
 * flag(), value() and number(). Since number() can set error_ too, error() has to be checked again
 * after it.
 */
#include "args.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "exit_status.h"

namespace {

// The command's option of that name, null when it has none.
const Option* optionOf(const CommandSpec& command, const std::string& name) {
    for (const auto& list : {command.options, command.passedOn}) {
        for (const Option& o : list) {
            if (name == o.name) {
                return &o;
            }
        }
    }
    return nullptr;
}

bool takesValue(const CommandSpec& command, const std::string& name) {
    const Option* o = optionOf(command, name);
    return o != nullptr && o->value != nullptr;
}

}  // namespace

// Keeps a reference to command, which must outlive this object. A later error replaces an earlier
// one.
Args::Args(int argc, char** argv, int first, const CommandSpec& command) : command_(command) {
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
                    // Leaves only this group; later arguments are still parsed, so a --help after
                    // the mistake is found.
                    break;
                }
                if (!takesValue(command, name)) {
                    flags_.push_back(name);
                    continue;
                }
                // The rest of the argument is the value, so if j takes one and y does not, -yj4
                // sets the flag of y and gives j the value 4.
                if (at + 1 < arg.size()) {
                    options_.emplace(name, arg.substr(at + 1));
                } else if (i + 1 < argc) {
                    // The next argument is taken even when it starts with a dash.
                    options_.emplace(name, argv[++i]);
                } else {
                    error_ = std::string("option -") + arg[at] + " needs a value";
                }
                break;
            }
        } else {
            std::string name = arg.substr(2);
            const size_t eq = name.find('=');
            // Splits at "=" only for an option that takes a value; otherwise the whole text, such
            // as quiet=1, becomes a flag name that unknownFlag() reports.
            if (eq != std::string::npos && takesValue(command, name.substr(0, eq))) {
                options_.emplace(name.substr(0, eq), name.substr(eq + 1));
            } else if (takesValue(command, name)) {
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

std::string Args::unknownFlag() const {
    for (const std::string& name : flags_) {
        if (optionOf(command_, name) == nullptr) {
            return name;
        }
    }
    return "";
}

int Args::usageError() const {
    std::fputs(usageText(command_).c_str(), stderr);
    return kExitUsage;
}

std::string Args::hint() const {
    return std::string("\n(sxconvert ") + command_.name + " --help lists the options)";
}

// Help comes first, so it is shown even when other arguments are wrong.
std::optional<int> Args::early(Wording wording) const {
    if (flag("help")) {
        std::fputs(helpText(command_).c_str(), stdout);
        return kExitDone;
    }
    if (!error_.empty()) {
        return fail(error_ + (wording == Wording::Hint ? hint() : ""));
    }
    const std::string unknown = unknownFlag();
    if (!unknown.empty()) {
        return fail("unknown option --" + unknown +
                    (wording == Wording::Hint ? hint() : "\n" + usageText(command_)));
    }
    return std::nullopt;
}

bool Args::flag(const std::string& name) const {
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}

std::optional<std::string> Args::value(const std::string& name) const {
    auto range = options_.equal_range(name);
    if (range.first == range.second) {
        return std::nullopt;
    }
    // A multimap keeps equal keys in insertion order, so the last one given wins.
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
    // strtol reports overflow only through errno and never clears it.
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts prefixes: 0x10 is 16 and 010 is 8.
    const long n = std::strtol(text->c_str(), &end, 0);
    // Refuses overflow, text without digits and trailing characters, as in 12k.
    if (errno != 0 || end == text->c_str() || *end != '\0') {
        error_ = "option --" + name + " needs a number, not '" + *text + "'";
        return fallback;
    }
    return n;
}
