// The stream properties and comment fields of an Ogg Vorbis file, read from
// its first pages and its last page, and the rewrite of its comment header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/ogg/ogg_header_image.h"
#include "util/dual_string.h"
#include "util/hresult.h"

class OggStreamInfo {
  public:
    // Parses the file and fills the properties and fields; false when it is no
    // Ogg Vorbis file (everything is then reset). A file whose second page
    // holds no comment header loads with no fields.
    bool load(const DualString& path);

    // Rewrites the file's comment header from the fields below: the nine
    // slot fields (kOggSlotNames) are written from title ... comment and trackNumber
    // (empty and absent texts, and track 0, are left out; PERFORMER and
    // DESCRIPTION are dropped), every other comment of the file follows
    // unchanged and in order. The new file replaces the old one only when it
    // is complete and on disk; on any failure the file is left as it was and
    // the result is false.
    bool save(const DualString& path);
    // Rewrites the file's comment list as exactly these comments, each the
    // UTF-8 bytes "NAME=value", in order; the vendor string is kept. The
    // guarantees of save hold, and error() tells why a rewrite failed. Without
    // durable the new copy is renamed over the file without being flushed to
    // the disk first: for a file not yet in place, whose owner flushes it.
    // The comment list of another codec's header (Opus) is rewritten alike.
    bool saveCommentList(const DualString& path, const std::vector<std::string>& comments,
                         bool durable = true, const OggCommentCodec& codec = kVorbisCommentCodec);

    // Why the last load or save failed: the code of the file call that
    // failed, or SX_E_BAD_INPUT for a file that is not Ogg Vorbis or whose
    // comment header is not one that can be rewritten; S_OK after a success.
    HRESULT error() const { return error_; }

    // Whole seconds, from the last granule position, else from the nominal
    // bit rate, else 0.
    double durationSeconds() const;
    // kbit/s over the whole file without a leading ID3v2 tag; the nominal bit
    // rate when the duration is 0.
    uint16_t averageBitrateKbps() const;
    uint8_t channels() const { return channels_; }
    // In Hz, as the identification header gives it.
    uint32_t sampleRate() const { return sampleRate_; }
    uint16_t nominalKbps() const { return nominalKbps_; }
    uint64_t fileSize() const { return fileSize_; }
    int32_t totalSamples() const { return totalSamples_; }
    uint64_t firstPageOffset() const { return firstPageOffset_; }

    // The fields. An absent text (never assigned, the file has no such
    // comment) differs from an empty one: it has no text at all.
    DualString title;
    DualString artist;
    DualString album;
    uint16_t trackNumber = 0;
    DualString year;
    DualString genre;
    DualString comment;
    DualString vendor;

  private:
    template <typename BuildList>
    bool replaceCommentList(const DualString& path, BuildList build, bool durable,
                            const OggCommentCodec& codec);
    bool failWith(HRESULT code) {
        error_ = code;
        return false;
    }

    HRESULT error_ = S_OK;
    uint64_t fileSize_ = 0;
    int32_t totalSamples_ = 0;
    uint64_t firstPageOffset_ = 0;
    uint16_t nominalKbps_ = 0;
    uint32_t sampleRate_ = 0;
    uint8_t channels_ = 0;
};
