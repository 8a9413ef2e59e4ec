// The exported error functions: the last failure, the texts of codes, and
// the handler of the library's messages.
#include <string>

#include "convert/error_category.h"
#include "convert/error_text.h"
#include "convert/last_error.h"
#include "platform/shell/message_sink.h"
#include "sxconvert.h"
#include "util/dual_string.h"

extern "C" {

SXAPI int32_t SXGetLastError(void) {
    return lastError();
}

SXAPI int32_t SXFormatError(int32_t code, SXCHAR* text, uint32_t chars) {
    std::u16string wide;
    try {
        wide = toUtf16(errorText(code));
    } catch (...) {
        return 0;
    }
    if (text != nullptr && chars > 0) {
        const size_t copied = wide.size() < chars ? wide.size() : chars - 1;
        wide.copy(text, copied);
        text[copied] = 0;
    }
    return static_cast<int32_t>(wide.size());
}

SXAPI int32_t SXGetErrorCategory(int32_t code) {
    return errorCategory(code);
}

SXAPI void SXSetMessageHandler(SXMessageHandler handler, void* context) {
    setMessageHandler(handler, context);
}

}  // extern "C"
