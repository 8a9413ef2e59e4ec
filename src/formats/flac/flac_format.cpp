/*
 * Ties the FLAC stages, the tag adapter and the accepted rates, channels, widths and levels into
 * one descriptor for the registry.
 */
#include "formats/flac/flac_format.h"

#include "formats/flac/flac_input_stage.h"
#include "formats/flac/flac_output_stage.h"
#include "tags/taglib_tags.h"

namespace {

// FLAC tags are Vorbis comments, as in Ogg files, hence the Ogg tag format.
constexpr TagAdapter kFlacTags = TaglibTags::adapter<TaglibTags::Kind::Flac, TagFormat::Ogg>();

}  // namespace

const FormatDescriptor kFlacFormat = {
    .name = "flac",
    .title = "FLAC",
    .suffixes = {"flac"},
    .input = &kFlacInputEntry,
    .outputs = {&kFlacOutputEntry},
    .tags = &kFlacTags,
    .limits = {.minRate = 1000,
               .maxRate = 768000,
               .maxChannels = 8,
               .bits = SX_BITS_8 | SX_BITS_16 | SX_BITS_24 | SX_BITS_32,
               .minQuality = 0,
               .maxQuality = 8},
};
