/*
 * Turns a result code into UTF-16 text and hands it to showMessage.
 */
#include "formats/wma/windows_media_error.h"

#include "convert/error_text.h"
#include "platform/shell/message_sink.h"
#include "util/dual_string.h"

void ShowWindowsMediaError(HRESULT code) {
    showMessage(u"Internal error", toUtf16(errorText(code)).c_str());
}
