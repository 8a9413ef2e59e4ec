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

class WmPictures {
  public:
    static constexpr uint32_t kChunkBytes = 65535;
    static constexpr uint32_t kDescriptionHeader = 16;
    // Longest description text that fits one attribute value.
    static constexpr uint32_t kMaxDescriptionUnits = 32758;
    static constexpr uint32_t kAppend = 0xFFFFFFFFu;

    // Runs the record's operation (0 read picture, 1 read description,
    // 2 export, 3 add or replace, 4 delete, 5 delete all). Returns 0, a
    // negative code, or 1 for an operation above 5 or an incomplete export.
    // A media file without write permission gets it for operations 3 and
    // above and has its mode bits restored afterwards.
    static int32_t readWrite(WmPictureRecord* record);
    // Frees and nulls data and description.
    static void release(WmPictureRecord* record);

    static std::u16string counterName();
    static std::u16string descriptionName(uint32_t picture);
    static std::u16string chunkName(uint32_t picture, uint32_t chunk);

  private:
    static HRESULT run(HeaderInfo& info, WmPictureRecord* record);
    static HRESULT readPicture(HeaderInfo& info, uint32_t picture, WmPictureRecord* record,
                               bool withData);
    static HRESULT exportPicture(HeaderInfo& info, WmPictureRecord* record);
    static HRESULT addFromFile(HeaderInfo& info, WmPictureRecord* record);
    static HRESULT storeFromMemory(HeaderInfo& info, uint32_t picture, const uint8_t* data,
                                   uint32_t length, const void* description);
    static HRESULT storeDescription(HeaderInfo& info, uint32_t picture, uint32_t chunks,
                                    std::u16string_view text);
    static HRESULT deletePicture(HeaderInfo& info, uint32_t picture);
    static HRESULT deleteAll(HeaderInfo& info);
    static HRESULT readCounter(HeaderInfo& info, uint32_t* count);
    static HRESULT setCounter(HeaderInfo& info, uint32_t count);
    static HRESULT readValue(HeaderInfo& info, const std::u16string& name,
                             std::vector<uint8_t>* value);
    static uint32_t presentChunks(HeaderInfo& info, uint32_t picture, uint32_t chunks);
};
