/*
 * Describes AIFF to the converter as one constant table that ties together its input entry, the
 * PCM and float output entries, the tag adapter and the limits on rate, channels and sample
 * widths.
 */
#include "formats/aiff/aiff_format.h"

#include "formats/aiff/aiff_stage.h"
#include "tags/taglib_tags.h"

namespace {

// An ID3v2 chunk, which holds what an MP3 file's ID3v2 tag holds.
constexpr TagAdapter kAiffTags = TaglibTags::adapter<TaglibTags::Kind::Aiff, TagFormat::Mp3>();

}  // namespace

const FormatDescriptor kAiffFormat = {
    .name = "aiff",
    .title = "AIFF",
    .suffixes = {"aiff", "aif", "aifc"},
    .input = &kAiffInputEntry,
    .outputs = {&kAiffOutputEntry, &kAiffFloatOutputEntry},
    .tags = &kAiffTags,
    .limits = {.minRate = 1000,
               .maxRate = 768000,
               .maxChannels = 8,
               .bits = SX_BITS_8 | SX_BITS_16 | SX_BITS_24 | SX_BITS_32 | SX_BITS_FLOAT32 |
                       SX_BITS_FLOAT64},
};
