/*
 * Holds one text as UTF-16 and as a narrow string derived from it. Changes to the text go through
 * setWide, which rebuilds the narrow form and marks the string present, so the two stay in step;
 * assigning null puts a fresh DualString in place instead. Searching and cutting count in UTF-16
 * units, while equals and toInt read the narrow form.
 */
#include "util/dual_string.h"

#if defined(_WIN32)
#include "platform/win32/win32_file.h"
#endif

namespace {

// text with the 26 ASCII letters from `from` on turned into those from `to` on.
std::u16string withAsciiCase(std::u16string text, char16_t from, char16_t to) {
    for (char16_t& c : text) {
        if (c >= from && c < from + 26) {
            // Shifts by the distance between the two ranges: u'c' is 0x63, and 0x63 - 0x61 + 0x41
            // gives 0x43, u'C'.
            c = static_cast<char16_t>(c - from + to);
        }
    }
    return text;
}

}  // namespace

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
        // Takes exactly count units, zeros included, so the text needs no terminator.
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
#if defined(_WIN32)
        std::u16string wide;
        win32WideFromAnsi(ansi, &wide);
        setWide(std::move(wide));
#else
        setWide(toUtf16(ansi, Malformed::Escape));
#endif
    }
    return *this;
}

void DualString::setWide(std::u16string text) {
    wide_ = std::move(text);
#if defined(_WIN32)
    // The system's ANSI code page; a text that does not convert has none.
    ansi_.clear();
    win32AnsiFromWide(wide_.c_str(), &ansi_);
#else
    ansi_ = toUtf8(wide_, Malformed::Escape);
#endif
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
    // Null adds nothing, yet the string counts as present afterwards.
    setWide(wide_ + std::u16string(wide == nullptr ? u"" : wide));
    return *this;
}

DualString& DualString::operator+=(const DualString& other) {
    // The sum is built before wide_ is replaced, so appending a string to itself works.
    setWide(wide_ + other.wide_);
    return *this;
}

bool DualString::equals(const char* ansi) const {
    return ansi_ == (ansi == nullptr ? "" : ansi);
}

// Expects decimal digits only: "42" gives 4 * 10 + 2, and an empty string gives 0. Unsigned
// arithmetic wraps on overflow, where signed would be undefined.
int32_t DualString::toInt() const {
    uint32_t value = 0;
    for (const char c : ansi_) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(value);
}

void DualString::toUpper() {
    // Skipped for an absent string, which setWide would turn into a present, empty one.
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
    // An empty pattern counts as not found, whereas u16string::find would report position 0.
    if (wide_.empty() || pattern.wide_.empty() || pattern.wide_.size() > wide_.size()) {
        return -1;
    }
    const size_t at = wide_.find(pattern.wide_);
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

DualString DualString::mid(uint32_t start, uint32_t count) const {
    // Added in 64 bits so that large arguments cannot wrap past the check. A range beyond the end
    // gives an empty result, not a shortened one: mid(3, 4) of 5 units asks for 7.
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
        // A text of spaces alone becomes empty but stays present.
        if (present_) {
            setWide(std::u16string());
        }
        return;
    }
    const size_t last = wide_.find_last_not_of(u' ');
    // Only spaces are cut, not tabs. For "  ab " first is 2 and last is 3, so 2 units remain.
    setWide(wide_.substr(first, last - first + 1));
}
