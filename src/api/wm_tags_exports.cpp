// The exported Windows Media tag and picture functions.
#include "sxconvert.h"
#include "tags/wm_format_probe.h"
#include "tags/wm_pictures.h"
#include "tags/wm_tags.h"

namespace {

// The library-wide format probe of ReadWriteTags operation 3, alive from load
// to unload.
const WmFormatProbe formatProbe;

}  // namespace

extern "C" {

SXAPI int32_t ReadWriteTags(WmTagRecord* record) {
    return WmTags::readWrite(record, formatProbe);
}

SXAPI int32_t ReadWritePicture(WmPictureRecord* record) {
    return WmPictures::readWrite(record);
}

SXAPI void ReleaseMemory(WmTagRecord* tags, WmPictureRecord* picture) {
    WmTags::release(tags);
    WmPictures::release(picture);
}

}  // extern "C"
