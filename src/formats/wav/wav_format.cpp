/*
 * Ties the WAV source, its two output entries and the tag adapter into one constant descriptor.
 */
#include "formats/wav/wav_format.h"

#include "formats/wav/wav_stage.h"
#include "tags/taglib_tags.h"

namespace {

// The descriptor below keeps this object's address, so it needs static storage.
constexpr TagAdapter kWavTags = TaglibTags::adapter<TaglibTags::Kind::Wav, TagFormat::Wav>();

}  // namespace

// Both outputs make the same stage; only the float entry sets a sampleTag.
const FormatDescriptor kWavFormat = {
    .name = "wav",
    .title = "WAV",
    .suffixes = {"wav"},
    .input = &kWavInputEntry,
    .outputs = {&kWavOutputEntry, &kWavFloatOutputEntry},
    .tags = &kWavTags,
    .limits = {.minRate = 1000,
               .maxRate = 768000,
               .maxChannels = 8,
               .bits = SX_BITS_8 | SX_BITS_16 | SX_BITS_24 | SX_BITS_32 | SX_BITS_FLOAT32 |
                       SX_BITS_FLOAT64},
};
