// A text held both as UTF-16 (the authoritative "wide" form) and as UTF-8
// (the platform's narrow form, used for file names). Bytes of a name that
// are not UTF-8 are held as lone surrogates U+DC80..U+DCFF and come back as
// the same bytes (Malformed::Escape of util/utf_text.h). On Windows the
// narrow form is the ANSI code page, which the C library's narrow file
// functions take.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/hresult.h"
#include "util/utf_text.h"

// Converts whole texts between UTF-16 and UTF-8 (as toUtf8 and toUtf16 of
// util/utf_text.h). A null source or target gives E_INVALIDARG.
HRESULT utf16ToUtf8(const char16_t* source, std::string* target);
HRESULT utf8ToUtf16(const char* source, std::u16string* target);

// Length of a zero-terminated UTF-16 text.
size_t wideLength(const char16_t* text);

class DualString {
  public:
    DualString() = default;
    DualString(const char16_t* wide);  // null gives an empty string
    DualString(const char* ansi);      // null gives an empty string
    DualString(const char16_t* wide, uint32_t count);
    DualString(std::u16string_view wide);

    DualString& operator=(const char16_t* wide);
    DualString& operator=(const char* ansi);

    // The forms; null while the string holds no text at all (never assigned,
    // or assigned null). An assigned empty text gives "".
    const char16_t* wide() const { return present_ ? wide_.c_str() : nullptr; }
    const char* ansi() const { return present_ ? ansi_.c_str() : nullptr; }
    // Never null: "" when absent.
    const char* path() const { return ansi_.c_str(); }
    const std::u16string& text() const { return wide_; }
    bool present() const { return present_; }
    uint32_t length() const { return static_cast<uint32_t>(wide_.size()); }
    bool empty() const { return wide_.empty(); }
    const char16_t* at(uint32_t i) const { return wide_.data() + i; }

    DualString operator+(const char16_t* wide) const;
    DualString operator+(const DualString& other) const;
    DualString operator+(const char* ansi) const;
    DualString& operator+=(const char16_t* wide);
    DualString& operator+=(const DualString& other);

    bool equals(const char* ansi) const;
    bool notEquals(const char* ansi) const { return !equals(ansi); }
    bool operator==(const DualString& other) const { return wide_ == other.wide_; }

    // Reads the narrow form as decimal digits, without sign or digit check.
    int32_t toInt() const;
    // ASCII letters only, as under the C locale.
    void toUpper();
    void toLower();
    // Index of the first occurrence of pattern, -1 when none, either is empty,
    // or the pattern is longer.
    int32_t find(const DualString& pattern) const;
    // The count units from start; empty when start + count exceeds length.
    DualString mid(uint32_t start, uint32_t count) const;
    // Removes count units from start; unchanged when start + count exceeds length.
    void erase(uint32_t start, uint32_t count);
    // Removes leading and trailing U+0020.
    void trim();

  private:
    void setWide(std::u16string text);

    bool present_ = false;
    std::u16string wide_;
    std::string ansi_;
};
