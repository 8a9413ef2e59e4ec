// Where the library's messages to the user go: a handler the host installs,
// or by default one line on standard error.
#pragma once

#include "sxconvert.h"

// Installs handler with its context; null restores the default.
void setMessageHandler(SXMessageHandler handler, void* context);

// Hands caption and text to the handler on the calling thread and returns
// when it does. The default writes "caption: text" and a newline to standard
// error in one write.
void showMessage(const char16_t* caption, const char16_t* text);
