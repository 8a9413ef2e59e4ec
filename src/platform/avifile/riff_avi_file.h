// The own reader of AVI and WAVE files: opens a RIFF WAVE or RIFF AVI file
// (or RF64 and BW64) and hands out its streams. The file is parsed once at open, defensively: sizes
// are checked against the file, odd chunks skip their pad byte, unknown chunks are skipped, and a
// damaged structure fails the open instead of being guessed at.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/avifile/avi_file.h"
#include "platform/avifile/riff_avi_stream.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"
#include "util/riff_file.h"

class RiffAviFile : public AviFile {
  public:
    ~RiffAviFile() override;
    RiffAviFile(const RiffAviFile&) = delete;
    RiffAviFile& operator=(const RiffAviFile&) = delete;

    // Opens name for reading. A WAVE file (RIFF, or RF64 and BW64 with their
    // 64-bit sizes) has one audio stream: its "fmt " chunk and its "data"
    // chunk (a data size of 0 or 0xFFFFFFFF, or one past the end of the
    // file, reads to the end of the file); without both it is damaged. An AVI file has the
    // streams of its header list, their chunks taken from the movie lists
    // (an index is not needed). Returns S_OK, AVIERR_FILEOPEN when the file
    // cannot be opened, AVIERR_BADFORMAT when it is neither or is damaged.
    static HRESULT open(const DualString& name, std::unique_ptr<AviFile>* file);

    // The index-th stream (from 0) of the given type. AVIERR_NODATA when there
    // is none, or when an AVI file holds none of its audio stream's chunks;
    // AVIERR_BADFORMAT when its format record is shorter than 14 bytes.
    HRESULT getStream(uint32_t type, int32_t index,
                      std::unique_ptr<AviStream>* stream) const override;

  private:
    struct StreamEntry {
        uint32_t type = 0;
        uint32_t number = 0;  // in the header list, as in the chunk names
        std::vector<uint8_t> format;
        std::vector<AviExtent> extents;  // WAVE: the data chunk
    };
    struct Region {
        uint64_t offset;
        uint64_t size;
    };

    RiffAviFile() = default;
    HRESULT parseWave(const riff::Head& head, uint64_t fileSize);
    HRESULT parseAvi(uint64_t riffSize, uint64_t fileSize);
    HRESULT parseHeaderList(uint64_t offset, uint64_t size);
    HRESULT parseStreamList(uint64_t offset, uint64_t size);
    HRESULT findChunks(uint64_t offset, uint64_t size, uint32_t number, int depth,
                       std::vector<AviExtent>* extents) const;
    // riff::walk over the file, with AVIERR_FILEREAD for a failed read.
    template <typename Visit>
    HRESULT walkChunks(uint64_t offset, uint64_t end, Visit&& visit) const {
        return riff::walk(*file_, offset, end, AVIERR_FILEREAD, visit);
    }
    // Reads the four-character code at offset.
    bool readFourcc(uint64_t offset, uint32_t* code) const;
    bool readAt(uint64_t offset, void* buffer, uint32_t count) const;

    std::shared_ptr<FileWrapper> file_;
    bool avi_ = false;
    std::vector<StreamEntry> streams_;
    std::vector<Region> movies_;
};
