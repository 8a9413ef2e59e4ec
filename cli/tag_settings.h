// Tags a command sets from --set NAME=VALUE options: their parsing, the
// names a type refuses, and the write that merges them into a file's tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tag_listing.h"
#include "tags/tag_names.h"

// Reads --set values into name (a common name for a short form, else as
// given) and value pairs; an error text on a malformed one, else "".
std::string parseTagSettings(const std::vector<std::string>& values,
                             std::vector<TagPair>* settings);
// Why file, of format, cannot hold name; "" when it can.
std::string tagNameRefusal(TagFormat format, const std::string& name, const std::string& file);
// Merges the settings into file's tags (an empty value removes the name); 0
// or the library's failure code.
int32_t mergeTagSettings(const std::string& file, const std::vector<TagPair>& settings);
