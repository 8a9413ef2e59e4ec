// ReadWriteTags: lists, writes and clears the header attributes of a Windows
// Media file through the metadata editor (see WmTagRecord in sxconvert.h).
#pragma once

#include <cstdint>

#include "formats/wma/wm_format_probe.h"
#include "platform/wmsdk/header_info.h"
#include "sxconvert.h"

class WmTags {
  public:
    // Runs the record's operation: 0 read, 1 write, 2 clear, 3 probe the
    // format with probe and then read. Returns 0, a negative SDK code, or 1
    // for another operation. Lists of a read are allocated here and freed by
    // release.
    static int32_t readWrite(WmTagRecord* record, const WmFormatProbe& probe);
    // Frees and nulls the lists of a read.
    static void release(WmTagRecord* record);

    // The value of a number attribute ("WM/TrackNumber", "WM/GenreID"): -1
    // when it is missing; a DWORD, QWORD or WORD value's low 32 bits (fallback
    // when it cannot be fetched); a string's leading decimal digits; for other
    // types, other.
    static int32_t numberAttribute(HeaderInfo& info, const char16_t* name, uint32_t fallback,
                                   int32_t other);
    // Sets "WM/TrackNumber" to the decimal number of text as a DWORD and, when
    // that succeeds, "WM/Track" to the number less one. A null or empty text
    // changes nothing.
    static void setTrackNumber(HeaderInfo& info, const char16_t* text);

  private:
    static HRESULT read(HeaderInfo& info, WmTagRecord* record);
    static HRESULT write(HeaderInfo& info, WmTagRecord* record);
    static HRESULT clear(HeaderInfo& info);
};
