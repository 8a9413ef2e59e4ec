// Tags a command sets from --set NAME=VALUE options: their parsing, the
// names a type refuses, and the write that merges them into a file's tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tags/tag_names.h"

struct TagSetting {
    std::string name;  // a common name, or the name as given
    std::string value;
};

// Reads --set values; an error text on a malformed one, else "".
std::string parseTagSettings(const std::vector<std::string>& values,
                             std::vector<TagSetting>* settings);
// Why file, of format, cannot hold name; "" when it can.
std::string tagNameRefusal(TagFormat format, const std::string& name, const std::string& file);
// Merges the settings into file's tags and pictures (an empty value removes
// the name); 0 or the library's failure code.
int32_t mergeTagSettings(const std::string& file, const std::vector<TagSetting>& settings);
