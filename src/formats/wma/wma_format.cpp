#include "formats/wma/wma_format.h"

#include "formats/wma/asf_tags.h"
#include "formats/wma/wma_input_stage.h"
#include "formats/wma/wma_stage.h"

namespace {

// The metadata editor's write is safe by itself, in place or not.
HRESULT writeAsfTags(const DualString& path, const TagList& tags, bool) {
    return AsfTags::write(path, tags);
}

constexpr TagAdapter kAsfTags = {TagFormat::Asf, &AsfTags::read, &writeAsfTags};

}  // namespace

const FormatDescriptor kWmaFormat = {
    .name = "wma",
    .title = "Windows Media Audio",
    .suffixes = {"wma", "asf", "wmv"},
    .input = &kWmaInputEntry,
    .outputs = {&kWmaOutputEntry},
    .tags = &kAsfTags,
    .limits = {.minRate = 8000,
               .maxRate = 48000,
               .maxChannels = 2,
               .bits = SX_BITS_16,
               .minKbps = 8,
               .maxKbps = 1000},
};
