// The tag list of an Ogg Vorbis file: every comment of its comment header as
// a pair (names in upper case, as Vorbis compares them), and the pictures of
// its METADATA_BLOCK_PICTURE comments. Writes go through the comment editor
// (OggStreamInfo), which replaces the file only with a complete new copy.
#pragma once

#include <string_view>

#include "formats/ogg/ogg_header_image.h"
#include "tags/tag_list.h"
#include "util/dual_string.h"
#include "util/hresult.h"

class VorbisCommentTags {
  public:
    // NS_E_FILE_NOT_FOUND, NS_E_INVALID_DATA (no Ogg Vorbis file, or no
    // readable comment header), or the error of a read that failed.
    static HRESULT read(const DualString& path, TagList* tags);
    // The same for another codec's comment header (Opus's OpusTags).
    static HRESULT read(const DualString& path, TagList* tags, const OggCommentCodec& codec);
    // Replaces every comment and picture by those of tags. E_INVALIDARG for a
    // name a comment cannot hold; NS_E_FILE_WRITE when the file could not be
    // rewritten (it is then unchanged).
    // Without durable the rewrite is not flushed (a file not yet in place).
    static HRESULT write(const DualString& path, const TagList& tags, bool durable = true,
                         const OggCommentCodec& codec = kVorbisCommentCodec);
};
