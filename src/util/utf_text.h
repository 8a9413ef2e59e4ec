// Conversion of whole texts between UTF-16 and UTF-8, inline so that the
// library and the tool use the one definition.
#pragma once

#include <string>
#include <string_view>

namespace utf_detail {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the sequence length by the size of c and puts six bits in each continuation byte: U+20AC
// becomes E2 82 AC. c must not exceed 0x10FFFF.
inline void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

inline void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // Leaves 20 bits, ten for each surrogate: U+1F600 leaves 0xF600 and becomes D83D DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

}  // namespace utf_detail

// How bytes and units that are not text cross: as U+FFFD (text), or, for a
// file name, as Python's surrogateescape does: a byte 0x80..0xFF that is no
// part of valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF and back, so
// that any name of bytes comes back as the same bytes.
enum class Malformed { Replace, Escape };

inline std::string toUtf8(std::u16string_view text, Malformed malformed = Malformed::Replace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF && malformed == Malformed::Escape) {
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = utf_detail::kReplacement;
        }
        utf_detail::appendUtf8(out, c);
    }
    return out;
}

inline std::u16string toUtf16(std::string_view text, Malformed malformed = Malformed::Replace) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, min = 0x10000;
        } else {
            extra = 0, c = 0, min = 1;  // no lead byte
        }
        size_t n = 1;
        bool ok = true;
        for (; n <= extra; ++n) {
            if (i + n >= text.size() || (static_cast<unsigned char>(text[i + n]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[i + n]) & 0x3F);
        }
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            if (malformed == Malformed::Escape) {
                // The lead byte alone; what follows is read again.
                out.push_back(static_cast<char16_t>(0xDC00 + lead));
                ++i;
            } else {
                utf_detail::appendUtf16(out, utf_detail::kReplacement);
                i += n;
            }
            continue;
        }
        utf_detail::appendUtf16(out, c);
        i += n;
    }
    return out;
}
