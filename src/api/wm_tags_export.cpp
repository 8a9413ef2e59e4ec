// The exported Windows Media tag and picture functions.
#include "convert/last_error.h"
#include "formats/wma/wm_format_probe.h"
#include "formats/wma/wm_pictures.h"
#include "formats/wma/wm_tags.h"
#include "sxconvert.h"

namespace {

// The library-wide format probe of ReadWriteTags operation 3, alive from load
// to unload.
const WmFormatProbe formatProbe;

// Keeps the call's failure for SXGetLastError. Result 1 is an unknown
// operation, or a picture export that could not be written.
int32_t kept(int32_t result, HRESULT whenOne = E_INVALIDARG) {
    setLastError(result == 1 ? whenOne : failed(result) ? result : S_OK);
    return result;
}

}  // namespace

extern "C" {

SXAPI int32_t ReadWriteTags(WmTagRecord* record) {
    return kept(WmTags::readWrite(record, formatProbe));
}

SXAPI int32_t ReadWritePicture(WmPictureRecord* record) {
    const bool exporting = record != nullptr && record->operation == 2;
    return kept(WmPictures::readWrite(record), exporting ? E_WRITE_FAULT : E_INVALIDARG);
}

SXAPI void ReleaseMemory(WmTagRecord* tags, WmPictureRecord* picture) {
    WmTags::release(tags);
    WmPictures::release(picture);
}

}  // extern "C"
