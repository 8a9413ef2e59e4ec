// GUIDs as registry texts: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <string>

#include "platform/wmsdk/unknown.h"

// Parses the braced text form (hex digits in either case); E_INVALIDARG for
// anything else, leaving *clsid alone.
HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);
// The braced text form, upper-case hex digits.
std::u16string guidText(const AsfGuid& guid);
