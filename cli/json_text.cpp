#include "json_text.h"

#include <cstdio>

namespace {

// The library writes UTF-8 only, and no lone surrogate: a byte that is not
// UTF-8 travels as kMarker and a private-use character of its own, kMarker
// itself as two of it; jsonLine turns them back.
constexpr char32_t kMarker = 0x10FFFD;
constexpr char32_t kFirstByte = 0x10FF00;  // stands for the byte 0x80

void appendUtf8(std::string& out, char32_t c) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// The length of the UTF-8 sequence at text[at]; 0 when none starts there.
size_t utf8Length(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    const auto second = static_cast<unsigned char>(text[at + 1]);
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return length;
}

std::string markerText() {
    std::string text;
    appendUtf8(text, kMarker);
    return text;
}

}  // namespace

Json jsonText(const std::string& text) {
    static const std::string marker = markerText();
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const auto u = static_cast<unsigned char>(text[at]);
        const size_t length = u < 0x80 ? 1 : utf8Length(text, at);
        if (length == 0) {
            out += marker;
            appendUtf8(out, kFirstByte + (u - 0x80));
            ++at;
            continue;
        }
        if (text.compare(at, length, marker) == 0) {
            out += marker;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

std::string jsonLine(const Json& value) {
    static const std::string marker = markerText();
    const std::string text = value.dump(-1, ' ', false);
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, marker.size(), marker) != 0) {
            out += text[at++];
            continue;
        }
        at += marker.size();
        if (text.compare(at, marker.size(), marker) == 0) {
            out += marker;
        } else {
            // The four bytes of kFirstByte + n: n is in the last six bits of
            // the last two.
            const unsigned n = ((static_cast<unsigned char>(text[at + 2]) & 0x3F) << 6 |
                                (static_cast<unsigned char>(text[at + 3]) & 0x3F)) -
                               (kFirstByte & 0xFFF);
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\udc%02x", 0x80 + n);
            out += escaped;
        }
        at += marker.size();
    }
    return out;
}
