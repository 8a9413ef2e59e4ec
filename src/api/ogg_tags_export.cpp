// The exported Ogg Vorbis comment editor.
#include <new>

#include "convert/last_error.h"
#include "formats/ogg/ogg_stream_info.h"
#include "sxconvert.h"

namespace {

// A text that is not present leaves the caller's buffer as it was, and a null buffer skips that
// field.
void copyOut(const DualString& text, SXCHAR* buffer) {
    if (!text.present() || buffer == nullptr) {
        return;
    }
    const std::u16string& units = text.text();
    for (size_t i = 0; i < units.size(); ++i) {
        buffer[i] = units[i];
    }
    buffer[units.size()] = 0;
}

int32_t readTags(OggTagRecord* record) {
    OggStreamInfo info;
    // The record is filled only after the whole load has succeeded, so a failure leaves its fields
    // unchanged.
    if (!info.load(record->path)) {
        setLastError(info.error());
        return -1;
    }
    copyOut(info.title, record->title);
    copyOut(info.artist, record->artist);
    copyOut(info.album, record->album);
    copyOut(info.year, record->year);
    copyOut(info.genre, record->genre);
    copyOut(info.comment, record->comment);
    record->trackNumber = info.trackNumber;
    record->bitrateKbps = info.averageBitrateKbps();
    record->channels = info.channels();
    record->sampleRate = static_cast<int32_t>(info.sampleRate());
    record->durationSeconds = static_cast<int64_t>(info.durationSeconds());
    return 0;
}

// Nothing is loaded first: the record alone supplies the values given to save, so a caller
// changing one field has to supply the others as well.
int32_t writeTags(const OggTagRecord* record) {
    OggStreamInfo info;
    info.title = record->title;
    info.artist = record->artist;
    info.album = record->album;
    info.year = record->year;
    info.genre = record->genre;
    info.comment = record->comment;
    // Only the low 16 bits are kept, so 65537 would be saved as track 1.
    info.trackNumber = static_cast<uint16_t>(record->trackNumber & 0xFFFF);
    if (!info.save(record->path)) {
        setLastError(info.error());
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" {

SXAPI int32_t ReadWriteOggTags(OggTagRecord* record) {
    if (record == nullptr) {
        setLastError(E_INVALIDARG);
        return -1;
    }
    try {
        // The last error is cleared up front because the helpers set it only when they fail.
        setLastError(S_OK);
        switch (record->operation) {
            case 0:
                return readTags(record);
            case 1:
                return writeTags(record);
            case 2:
                // Operation 2 touches neither the file nor the record and reports success.
                return 0;
            default:
                // An unknown operation returns 1, which sets it apart from the -1 of a failed read
                // or write.
                setLastError(E_INVALIDARG);
                return 1;
        }
    } catch (const std::bad_alloc&) {
        setLastError(E_OUTOFMEMORY);
        return -1;
    }
}

}  // extern "C"
