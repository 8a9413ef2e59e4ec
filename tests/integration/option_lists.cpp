// Every command's --help and the man page list the same options, in the same
// order, with the same short forms: the man page as man renders it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using sxtest::quote;
using Options = std::vector<std::string>;  // "-t --type", "--json"

// The options of lines such as "  -t, --type TYPE  ..." where indent is the
// run of spaces before them.
Options optionsOf(const std::vector<std::string>& lines, const std::string& indent) {
    const std::regex option("^" + indent + "(-([A-Za-z]), )?--([a-z0-9-]+)( |$).*");
    Options found;
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, option)) {
            found.push_back((m[2].matched ? "-" + m[2].str() + " " : "") + "--" + m[3].str());
        }
    }
    return found;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The commands of the tool's usage: the first word of each line under
// "commands:".
std::vector<std::string> commands() {
    std::vector<std::string> names;
    bool listed = false;
    for (const std::string& line : linesOf(sxtest::mustRun(quote(sxtest::cliPath()) + " --help"))) {
        if (line == "commands:") {
            listed = true;
        } else if (listed && line.empty()) {
            break;
        } else if (listed) {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return names;
}

// The man page's options of each command: its OPTIONS section has a
// subsection "sxconvert NAME" for each.
std::map<std::string, Options> manOptions(std::string* page) {
    *page = sxtest::mustRun("MANWIDTH=200 man -l " +
                            quote(std::string(SX_BUILD_DIR) + "/man/sxconvert.1") + " 2>/dev/null");
    std::map<std::string, std::vector<std::string>> sections;
    std::string command;
    bool inOptions = false;
    for (const std::string& line : linesOf(*page)) {
        if (!line.empty() && line[0] != ' ') {
            inOptions = line == "OPTIONS";
            command.clear();
        } else if (inOptions && line.rfind("   sxconvert ", 0) == 0) {
            command = line.substr(13);
        } else if (!command.empty()) {
            sections[command].push_back(line);
        }
    }
    std::map<std::string, Options> options;
    for (const auto& [name, lines] : sections) {
        options[name] = optionsOf(lines, "       ");
    }
    return options;
}

TEST(OptionLists, HelpAndManPageListTheSameOptions) {
    std::string page;
    const std::map<std::string, Options> man = manOptions(&page);
    const std::vector<std::string> names = commands();
    ASSERT_GE(names.size(), 8u);
    for (const std::string& command : names) {
        SCOPED_TRACE(command);
        const std::string help =
            sxtest::mustRun(quote(sxtest::cliPath()) + " " + command + " --help");
        const Options listed = optionsOf(linesOf(help), "  ");
        EXPECT_FALSE(listed.empty()) << help;
        ASSERT_EQ(man.count(command), 1u) << page;
        EXPECT_EQ(listed, man.at(command)) << help;
        EXPECT_NE(page.find("\n       sxconvert " + command + " "), std::string::npos)
            << "the synopsis lacks it";
    }
    // What the man page lacked once.
    const Options& tags = man.at("tags");
    for (const char* option : {"--json", "--clear", "--remove", "--from", "--set"}) {
        EXPECT_NE(std::find(tags.begin(), tags.end(), option), tags.end()) << option;
    }
    const Options& convert = man.at("convert");
    EXPECT_NE(std::find(convert.begin(), convert.end(), "--no-tags"), convert.end());
    EXPECT_NE(std::find(convert.begin(), convert.end(), "-t --type"), convert.end());
    EXPECT_EQ(man.size(), names.size());
}

// An option the table gives is one the parser takes: each listed option
// with a value or alone gets past the option check of its command.
TEST(OptionLists, EveryListedOptionIsTaken) {
    for (const std::string& command : commands()) {
        SCOPED_TRACE(command);
        const std::string help =
            sxtest::mustRun(quote(sxtest::cliPath()) + " " + command + " --help");
        const std::regex withValue("^  (-[A-Za-z], )?--([a-z0-9-]+) ([A-Z=]+) .*");
        for (const std::string& line : linesOf(help)) {
            std::smatch m;
            const bool hasValue = std::regex_match(line, m, withValue);
            const Options one = optionsOf({line}, "  ");
            if (one.empty() || one[0].find("--help") != std::string::npos) {
                continue;
            }
            const std::string name = one[0].substr(one[0].find("--"));
            const std::string text =
                sxtest::run(quote(sxtest::cliPath()) + " " + command + " " + name +
                            (hasValue ? " 1" : "") + " </dev/null 2>&1 >/dev/null");
            EXPECT_EQ(text.find("unknown option"), std::string::npos) << name << ": " << text;
            EXPECT_EQ(text.find("needs a value"), std::string::npos) << name << ": " << text;
        }
    }
}

}  // namespace
