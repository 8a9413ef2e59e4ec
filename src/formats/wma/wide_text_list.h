// Writes a wide text list (NUL-terminated UTF-16 strings one after another)
// into a buffer of fixed size, never past its end.
#pragma once

#include <cstddef>
#include <string_view>

class WideTextList {
  public:
    // buffer holds capacity units; it is expected to be zero-filled.
    WideTextList(char16_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    // Appends the text and its NUL; false, writing nothing, when they do not fit.
    bool append(std::u16string_view text);
    size_t used() const { return used_; }

  private:
    char16_t* buffer_;
    size_t capacity_;
    size_t used_ = 0;
};
