// The tag list of a Windows Media (ASF) file: the text and number attributes
// of stream 0 under the common names (TITLE "Title", ARTIST "Author", ALBUM
// "WM/AlbumTitle", ALBUMARTIST "WM/AlbumArtist", TRACKNUMBER
// "WM/TrackNumber", DISCNUMBER "WM/PartOfSet", DATE "WM/Year", GENRE
// "WM/Genre", COMMENT "Description", COMPOSER "WM/Composer", COPYRIGHT
// "Copyright"; any other attribute under its own name), and the pictures of
// its "WM/Picture" attributes. Writes go through the metadata editor.
#pragma once

#include <string>
#include <string_view>

#include "tags/tag_list.h"
#include "util/dual_string.h"
#include "util/hresult.h"

class WmTagList {
  public:
    // The metadata editor's codes (NS_E_FILE_NOT_FOUND, NS_E_INVALID_DATA...).
    static HRESULT read(const DualString& path, TagList* tags);
    // Replaces every attribute a read lists, and every picture, by those of
    // tags; binary attributes other than pictures are kept. A track number is
    // stored as a DWORD, with "WM/Track" one less, and a count after "/" as
    // "TotalTracks" (a read lists the two as "N/M"); its text must be a
    // number or "N/M", else E_INVALIDARG.
    static HRESULT write(const DualString& path, const TagList& tags);

    // The attribute name of a common name, or the name itself.
    static std::u16string attributeName(std::string_view name);
};
