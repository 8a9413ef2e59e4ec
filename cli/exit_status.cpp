/*
 * Asks the library for a text's length first, then for the text itself, and hands it on as UTF-8;
 * a length of zero or less leaves no text.
 */
#include "exit_status.h"

#include "sxconvert.h"
#include "util/utf_text.h"

std::string statusText(int32_t code) {
    const int32_t length = SXFormatError(code, nullptr, 0);
    std::u16string text(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
    SXFormatError(code, text.data(), static_cast<uint32_t>(text.size()));
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    return toUtf8(text);
}

std::string lastFailureText() {
    const int32_t code = SXGetLastError();
    return code < 0 ? statusText(code) : "";
}
