/*
 * Appends a text only if its NUL fits too: 4 free units take 3 characters.
 */
#include "formats/wma/wide_text_list.h"

bool WideTextList::append(std::u16string_view text) {
    if (buffer_ == nullptr || text.size() >= capacity_ - used_ || used_ >= capacity_) {
        return false;
    }
    text.copy(buffer_ + used_, text.size());
    used_ += text.size();
    buffer_[used_++] = 0;
    return true;
}
