/*
 * Joins the MP3 input entry, output entry and tag adapter into one constant descriptor, together
 * with the format's limits.
 */
#include "formats/mp3/mp3_format.h"

#include "formats/mp3/mp3_input_stage.h"
#include "formats/mp3/mp3_stage.h"
#include "tags/taglib_tags.h"

namespace {

constexpr TagAdapter kMp3Tags = TaglibTags::adapter<TaglibTags::Kind::Mp3, TagFormat::Mp3>();

}  // namespace

// The entries and the tag adapter are held by address, so building this needs none of their
// contents, whichever file's constants are initialised first.
const FormatDescriptor kMp3Format = {
    .name = "mp3",
    .title = "MP3",
    .suffixes = {"mp3"},
    .input = &kMp3InputEntry,
    .outputs = {&kMp3OutputEntry},
    .tags = &kMp3Tags,
    .limits = {.minRate = 8000,
               .maxRate = 48000,
               .maxChannels = 2,
               .bits = SX_BITS_16,
               .minKbps = 8,
               .maxKbps = 320,
               .minQuality = 0,
               .maxQuality = 9},
};
