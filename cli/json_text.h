// The tool's JSON output, through nlohmann-json. A name or a tag need not be
// UTF-8: a byte that is not is written as U+DC80..U+DCFF, as Python's
// surrogateescape reads it back.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Objects keep the order their keys were given in.
using Json = nlohmann::ordered_json;

// A JSON string of text, any bytes.
Json jsonText(const std::string& text);
// The JSON text of value on one line.
std::string jsonLine(const Json& value);
