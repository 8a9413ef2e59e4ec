// ReadWritePicture: pictures stored in custom binary attributes of a Windows
// Media file (see WmPictureRecord in sxconvert.h):
//   "qTonalPicPicturesCounter"            4 bytes, the number of pictures
//   "qTonalPictureDescryption_<i>"        chunk count (u32), three zero u32,
//                                         the description text with its NUL
//   "qTonalPictureData_<i>_<k>"           chunk k of picture i, 65535 bytes
//                                         each but the last
// Attributes are never removed, only shrunk; the counter and each picture's
// chunk count decide what is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wmsdk/header_info.h"
#include "sxconvert.h"
#include "tags/tag_list.h"

namespace WmPictures {

constexpr uint32_t kChunkBytes = 65535;
constexpr uint32_t kDescriptionHeader = 16;
// Longest description text that fits one attribute value.
constexpr uint32_t kMaxDescriptionUnits = 32758;
constexpr uint32_t kAppend = 0xFFFFFFFFu;

// Runs the record's operation (0 read picture, 1 read description,
// 2 export, 3 add or replace, 4 delete, 5 delete all). Returns 0, a
// negative code, or 1 for an operation above 5 or an incomplete export.
// A media file without write permission gets it for operations 3 and
// above and has its mode bits restored afterwards.
int32_t readWrite(WmPictureRecord* record);
// Frees and nulls data and description.
void release(WmPictureRecord* record);
// Every picture of the file's store, as front covers with the MIME type
// their bytes show. A file without a store has none.
HRESULT readAll(const char16_t* path, std::vector<TagPicture>* pictures);

std::u16string counterName();
std::u16string descriptionName(uint32_t picture);
std::u16string chunkName(uint32_t picture, uint32_t chunk);

}  // namespace WmPictures
