// The UTF-8 form of comment values, as the comment editor reads and writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Decodes the bytes of a value into 16-bit characters. A byte below 0x80 is a
// character; a lead of the form 11110xxx starts a four-byte sequence (a
// character above U+FFFF becomes a surrogate pair); any other lead with bit 5
// set starts a three-byte sequence, every other lead a two-byte one.
// Continuation bytes must be 10xxxxxx. Decoding stops at the first missing or
// malformed continuation byte (or a four-byte sequence above U+10FFFF); the
// characters before it are the result, and *complete tells whether all bytes
// were decoded.
std::u16string decodeCommentText(std::string_view bytes, bool* complete = nullptr);

// Encodes 16-bit characters: below 0x80 one byte, below 0x800 two, a surrogate
// pair four, anything else (a lone surrogate too) three.
std::string encodeCommentText(std::u16string_view text);
