/*
 * Builds the descriptor through which the rest of the program reaches the Ogg Vorbis input, output
 * and tag code, together with the limits of the format. Tag reading goes straight to
 * VorbisCommentTags, while tag writing passes through a check first.
 */
#include "formats/ogg/ogg_format.h"

#include "formats/ogg/ogg_input_stage.h"
#include "formats/ogg/ogg_stage.h"
#include "formats/ogg/vorbis_comment_tags.h"

namespace {

HRESULT writeOggTags(const DualString& path, const TagList& tags, bool published) {
    // The comment editor refuses what is no Ogg Vorbis file; tell that apart
    // from a failed rewrite.
    TagList ignored;
    // The tags read here are thrown away; only the status counts, and a failure returns before
    // write is called.
    const HRESULT status = VorbisCommentTags::read(path, &ignored);
    return failed(status) ? status : VorbisCommentTags::write(path, tags, published);
}

constexpr TagAdapter kOggTags = {TagFormat::Ogg, &VorbisCommentTags::read, &writeOggTags};

}  // namespace

const FormatDescriptor kOggFormat = {
    .name = "ogg",
    .title = "Ogg Vorbis",
    .suffixes = {"ogg", "oga"},
    .input = &kOggInputEntry,
    .outputs = {&kOggOutputEntry},
    .tags = &kOggTags,
    .limits = {.minRate = 1000,
               .maxRate = 768000,
               .maxChannels = 8,
               .bits = SX_BITS_8 | SX_BITS_16 | SX_BITS_24 | SX_BITS_32,
               .minKbps = 8,
               .maxKbps = 1000,
               .minQuality = 0,
               .maxQuality = 9},
};
