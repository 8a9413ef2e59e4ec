/*
 * Describes APE to the converter in one constant that joins its name and suffix to the input,
 * output and tag handling and to the limits on audio.
 */
#include "formats/ape/ape_format.h"

#include "formats/ape/ape_input_stage.h"
#include "formats/ape/ape_output_stage.h"
#include "tags/taglib_tags.h"

namespace {

constexpr TagAdapter kApeTags = TaglibTags::adapter<TaglibTags::Kind::Ape, TagFormat::Ape>();

}  // namespace

// The quality range has the same ends as the compression levels, 1000 to 5000.
const FormatDescriptor kApeFormat = {
    .name = "ape",
    .title = "APE",
    .suffixes = {"ape"},
    .input = &kApeInputEntry,
    .outputs = {&kApeOutputEntry},
    .tags = &kApeTags,
    .limits = {.minRate = 1000,
               .maxRate = 768000,
               .maxChannels = 2,
               .bits = SX_BITS_8 | SX_BITS_16 | SX_BITS_24,
               .minQuality = 1000,
               .maxQuality = 5000},
};
