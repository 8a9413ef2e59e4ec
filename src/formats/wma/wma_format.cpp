/*
 * Gathers the Windows Media input, output, tag code and limits into one descriptor, kWmaFormat.
 * Tag reads go straight to WmTagList, while tag writes and stored pictures pass through small
 * functions that fit the signatures TagAdapter expects.
 */
#include "formats/wma/wma_format.h"

#include "formats/wma/wm_pictures.h"
#include "formats/wma/wm_tag_list.h"
#include "formats/wma/wma_input_stage.h"
#include "formats/wma/wma_stage.h"
#include "platform/acm/wma_formats.h"

namespace {

// The metadata editor's write is safe by itself, in place or not.
HRESULT writeWmTagList(const DualString& path, const TagList& tags, bool) {
    // The adapter's flag is ignored, so both of its values take the same path.
    return WmTagList::write(path, tags);
}

// ReadWritePicture's own store.
HRESULT readStoredPictures(const DualString& path, std::vector<TagPicture>* pictures) {
    return WmPictures::readAll(path.wide(), pictures);
}

constexpr TagAdapter kWmTagList = {TagFormat::Asf, &WmTagList::read, &writeWmTagList,
                                   &readStoredPictures};

}  // namespace

// Rates are in hertz and bit rates in kilobits per second.
const FormatDescriptor kWmaFormat = {
    .name = "wma",
    .title = "Windows Media Audio",
    .suffixes = {"wma", "asf", "wmv"},
    .input = &kWmaInputEntry,
    .outputs = {&kWmaOutputEntry},
    .tags = &kWmTagList,
    .limits = {.minRate = 8000,
               .maxRate = 48000,
               .maxChannels = kWmaMaxChannels,
               .bits = SX_BITS_16,
               .minKbps = 24,
               .maxKbps = 320},
};
