/*
 * Ties the M4A input entry, the AAC output entry and the MP4 tag adapter into one constant
 * descriptor, with limits of 16-bit samples, two channels, 8000 to 96000 Hz and 16 to 512 kbit/s.
 */
#include "formats/aac/aac_format.h"

#include "formats/aac/aac_input_stage.h"
#include "formats/aac/aac_output_stage.h"
#include "tags/taglib_tags.h"

namespace {

constexpr TagAdapter kMp4Tags = TaglibTags::adapter<TaglibTags::Kind::Mp4, TagFormat::Mp4>();

}  // namespace

const FormatDescriptor kAacFormat = {
    .name = "m4a",
    .title = "AAC in M4A",
    .suffixes = {"m4a", "mp4"},
    .input = &kAacInputEntry,
    .outputs = {&kAacOutputEntry},
    .tags = &kMp4Tags,
    .limits = {.minRate = 8000,
               .maxRate = 96000,
               .maxChannels = 2,
               .bits = SX_BITS_16,
               .minKbps = 16,
               .maxKbps = 512},
};
