/*
 * Describes Ogg Opus to the converter: one descriptor ties together the input stage, the output
 * stage, the limits and a tag adapter that runs the shared Ogg comment code with the Opus codec.
 */
#include "formats/opus/opus_format.h"

#include "formats/ogg/vorbis_comment_tags.h"
#include "formats/opus/opus_input_stage.h"
#include "formats/opus/opus_output_stage.h"

namespace {

// OpusTags hold Vorbis comments and their pictures: the Ogg comment code
// reads and rewrites them.
HRESULT readOpusTags(const DualString& path, TagList* tags) {
    return VorbisCommentTags::read(path, tags, kOpusCommentCodec);
}

// Reads the tags first and throws them away: a file whose Opus comment header cannot be read is
// refused with that status before any rewrite starts. published is passed on as write's durable
// flag.
HRESULT writeOpusTags(const DualString& path, const TagList& tags, bool published) {
    TagList ignored;
    const HRESULT status = readOpusTags(path, &ignored);
    return failed(status) ? status
                          : VorbisCommentTags::write(path, tags, published, kOpusCommentCodec);
}

constexpr TagAdapter kOpusTags = {TagFormat::Ogg, &readOpusTags, &writeOpusTags};

}  // namespace

const FormatDescriptor kOpusFormat = {
    .name = "opus",
    .title = "Ogg Opus",
    .suffixes = {"opus", "pus"},
    .input = &kOpusInputEntry,
    .outputs = {&kOpusOutputEntry},
    .tags = &kOpusTags,
    .limits = {.minRate = 8000,
               .maxRate = 192000,
               .maxChannels = 8,
               .bits = SX_BITS_8 | SX_BITS_16 | SX_BITS_24 | SX_BITS_32,
               .minKbps = 6,
               .maxKbps = 510,
               .minQuality = 0,
               .maxQuality = 9},
};
