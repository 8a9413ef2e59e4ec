// The layout checks a file passes before TagLib reads or writes its tags: an
// ID3v2 tag that ends within the file, an APEv2 tag whose size and item count
// fit it, the audio's own signature (an MPEG frame, "MAC ", RIFF WAVE with
// chunks that fit the file, MP4 boxes that do). TagLib skips what it cannot parse; a write would
// then drop the damaged tag, where a refusal leaves the file for the user.
#pragma once

#include <cstdint>

#include "tags/taglib_tags.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"

class TagLayout {
  public:
    using Kind = TaglibTags::Kind;

    // S_OK, or NS_E_INVALID_DATA, or the error of a read that failed.
    static HRESULT check(FileWrapper& file, Kind kind);

    // True when two files of the kind hold the same audio bytes: between the
    // tags of an MP3 or APE file (an ID3v2 tag in front, APEv2 and ID3v1 tags
    // at the end), the data chunk of a WAV file, the mdat box of an MP4 file. A tag write is kept
    // only when it changed nothing else.
    static bool sameAudio(FileWrapper& a, FileWrapper& b, Kind kind);

    // Bytes of an ID3v2 tag (with its footer) at offset; 0 when there is
    // none; false when it is damaged or runs past the end.
    static bool id3v2Size(FileWrapper& file, uint64_t offset, uint64_t* size);
    // An APEv2 tag that ends at `end` (its footer the last 32 bytes before);
    // true when there is none or it fits.
    static bool apeTagFits(FileWrapper& file, uint64_t end);

  private:
    static HRESULT checkLayout(FileWrapper& file, Kind kind);
};
