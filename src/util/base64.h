// Base64 (RFC 4648, with padding), as Vorbis comments carry binary values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string encodeBase64(const uint8_t* data, size_t size);
// Decodes padded or unpadded text; whitespace is skipped. nullopt for any
// other character outside the alphabet or a stray trailing character.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text);
