// The English texts of the library's status codes: the Windows Media texts,
// the library's own short texts, and the system's texts of file errors. One
// table serves the Windows Media message and SXFormatError.
#pragma once

#include <string>

#include "util/hresult.h"

// The fixed Windows Media text of one of the 67 codes that have one, else null.
const char* windowsMediaText(HRESULT code);

// The text of any code: the Windows Media text where there is one; else the
// library's own text; else, for a 0x8007xxxx code, the text of the matching
// errno; else "Unknown error 0xXXXXXXXX".
std::string errorText(HRESULT code);
