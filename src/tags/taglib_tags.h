// The tag lists of MP3, APE and WAV files, read and written with TagLib:
// ID3v2 (2.4, or 2.3 where the file has 2.3) with APIC pictures and ID3v1 for
// MP3; APEv2 with its cover art items for APE; RIFF INFO and an ID3v2 chunk
// for WAV (INFO holds the common names it has fields for, the ID3v2 chunk
// every name and the pictures); MP4 items with their cover art for M4A (the
// pictures as front covers: MP4 keeps no picture type).
#pragma once

#include <string_view>

#include "tags/tag_adapter.h"
#include "tags/tag_list.h"
#include "util/dual_string.h"
#include "util/hresult.h"

class TaglibTags {
  public:
    enum class Kind { Mp3, Ape, Wav, Mp4 };

    // NS_E_FILE_NOT_FOUND, NS_E_INVALID_DATA (not a file of that kind).
    static HRESULT read(const DualString& path, Kind kind, TagList* tags);
    // Replaces every tag and picture by those of tags, saving into the file
    // at path itself; the caller makes that safe (a copy not yet in place).
    // ID3v1 and an MP3's APEv2 tag are updated where the file has them.
    static HRESULT writeInto(const DualString& path, Kind kind, const TagList& tags);
    // writeInto for a file not in place; for one in place, through a copy
    // that replaces it only when its audio is unmoved and it reads back as
    // written. NS_E_INVALID_DATA when it does not.
    static HRESULT write(const DualString& path, Kind kind, const TagList& tags, bool published);

    // The tag adapter of a kind, with the field table of its format.
    template <Kind K, TagFormat Fields>
    static constexpr TagAdapter adapter() {
        return {Fields, [](const DualString& path, TagList* tags) { return read(path, K, tags); },
                [](const DualString& path, const TagList& tags, bool published) {
                    return write(path, K, tags, published);
                }};
    }
};
