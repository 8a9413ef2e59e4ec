#include "util/dual_string.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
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

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

// text with the 26 ASCII letters from `from` on turned into those from `to` on.
std::u16string withAsciiCase(std::u16string text, char16_t from, char16_t to) {
    for (char16_t& c : text) {
        if (c >= from && c < from + 26) {
            c = static_cast<char16_t>(c - from + to);
        }
    }
    return text;
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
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
            appendUtf16(out, kReplacement);
            ++i;
            continue;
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
            appendUtf16(out, kReplacement);
            i += n;
            continue;
        }
        appendUtf16(out, c);
        i += n;
    }
    return out;
}

size_t wideLength(const char16_t* text) {
    size_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0) {
            ++n;
        }
    }
    return n;
}

HRESULT utf16ToUtf8(const char16_t* source, std::string* target) {
    if (source == nullptr || target == nullptr) {
        return E_INVALIDARG;
    }
    *target = toUtf8(std::u16string_view(source, wideLength(source)));
    return S_OK;
}

HRESULT utf8ToUtf16(const char* source, std::u16string* target) {
    if (source == nullptr || target == nullptr) {
        return E_INVALIDARG;
    }
    *target = toUtf16(source);
    return S_OK;
}

DualString::DualString(const char16_t* wide) {
    *this = wide;
}

DualString::DualString(const char* ansi) {
    *this = ansi;
}

DualString::DualString(const char16_t* wide, uint32_t count) {
    if (wide != nullptr) {
        setWide(std::u16string(wide, count));
    }
}

DualString::DualString(std::u16string_view wide) {
    setWide(std::u16string(wide));
}

DualString& DualString::operator=(const char16_t* wide) {
    if (wide == nullptr) {
        *this = DualString();
    } else {
        setWide(std::u16string(wide, wideLength(wide)));
    }
    return *this;
}

DualString& DualString::operator=(const char* ansi) {
    if (ansi == nullptr) {
        *this = DualString();
    } else {
        setWide(toUtf16(ansi));
    }
    return *this;
}

void DualString::setWide(std::u16string text) {
    wide_ = std::move(text);
    ansi_ = toUtf8(wide_);
    present_ = true;
}

DualString DualString::operator+(const char16_t* wide) const {
    DualString result(*this);
    result += wide;
    return result;
}

DualString DualString::operator+(const DualString& other) const {
    DualString result(*this);
    result += other;
    return result;
}

DualString DualString::operator+(const char* ansi) const {
    return *this + DualString(ansi);
}

DualString& DualString::operator+=(const char16_t* wide) {
    setWide(wide_ + std::u16string(wide == nullptr ? u"" : wide));
    return *this;
}

DualString& DualString::operator+=(const DualString& other) {
    setWide(wide_ + other.wide_);
    return *this;
}

bool DualString::equals(const char* ansi) const {
    return ansi_ == (ansi == nullptr ? "" : ansi);
}

int32_t DualString::toInt() const {
    uint32_t value = 0;
    for (const char c : ansi_) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(value);
}

void DualString::toUpper() {
    if (present_) {
        setWide(withAsciiCase(wide_, u'a', u'A'));
    }
}

void DualString::toLower() {
    if (present_) {
        setWide(withAsciiCase(wide_, u'A', u'a'));
    }
}

int32_t DualString::find(const DualString& pattern) const {
    if (wide_.empty() || pattern.wide_.empty() || pattern.wide_.size() > wide_.size()) {
        return -1;
    }
    const size_t at = wide_.find(pattern.wide_);
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

DualString DualString::mid(uint32_t start, uint32_t count) const {
    if (static_cast<uint64_t>(start) + count > wide_.size()) {
        return DualString();
    }
    return DualString(std::u16string_view(wide_).substr(start, count));
}

void DualString::erase(uint32_t start, uint32_t count) {
    if (static_cast<uint64_t>(start) + count > wide_.size()) {
        return;
    }
    std::u16string text = wide_;
    text.erase(start, count);
    setWide(std::move(text));
}

void DualString::trim() {
    const size_t first = wide_.find_first_not_of(u' ');
    if (first == std::u16string::npos) {
        if (present_) {
            setWide(std::u16string());
        }
        return;
    }
    const size_t last = wide_.find_last_not_of(u' ');
    setWide(wide_.substr(first, last - first + 1));
}
