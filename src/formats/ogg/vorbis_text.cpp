/*
 * Converts comment values between UTF-8 bytes and 16-bit units. The decoder takes the sequence
 * length from the lead byte, gathers six bits from each continuation byte and keeps what it has
 * when a sequence is broken. The encoder has no failing input: it writes a lone surrogate as three
 * bytes, which the decoder turns back into the same unit.
 */
#include "formats/ogg/vorbis_text.h"

std::u16string decodeCommentText(std::string_view bytes, bool* complete) {
    std::u16string out;
    // Enough for any input: no sequence yields more units than it has bytes.
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    bool whole = true;
    while (i < n) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t extra;
        char32_t c;
        // Must be tested first, since these leads have bit 5 set too and would pass for three-byte
        // ones.
        if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else if ((lead & 0x20) != 0) {
            extra = 2;
            // E2 82 AC starts with 0x02, grows to 0x82 and ends as 0x20AC.
            c = lead & 0x1F;
        } else {
            extra = 1;
            c = lead & 0x3F;
        }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
        }
        if (!ok || c > 0x10FFFF) {
            whole = false;
            break;
        }
        if (extra == 3 && c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose lower ten, 0x200,
            // give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            // A three-byte lead keeps five payload bits, so leads above 0xF7
            // give 17 bits; the character keeps the low 16.
            out.push_back(static_cast<char16_t>(c));
        }
        i += extra + 1;
    }
    if (complete != nullptr) {
        *complete = whole;
    }
    return out;
}

std::string encodeCommentText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x1F600, written as F0 9F 98 80.
            const char32_t full = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            out.push_back(static_cast<char>(0xF0 | (full >> 18)));
            out.push_back(static_cast<char>(0x80 | ((full >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((full >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (full & 0x3F)));
            // The low surrogate went into this sequence and must not be encoded again.
            ++i;
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
