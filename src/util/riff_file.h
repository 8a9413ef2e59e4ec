// The chunk structure of a RIFF file, of RF64 and BW64 files, whose 64-bit
// sizes stand in a "ds64" chunk first, and of IFF "FORM" files (AIFF,
// AIFF-C), whose sizes are big-endian: the head, a walk of the chunk headers
// of a region, and where a WAVE file's "fmt " and "data" chunks and an AIFF
// file's "COMM" and "SSND" chunks lie. Sizes are checked against the file,
// odd chunks skip their pad byte, and a chunk cut off by the end of the
// region ends the walk.
#pragma once

#include <cstdint>

#include "util/file_wrapper.h"
#include "util/hresult.h"

namespace riff {

// The little-endian code of four characters, "data".
constexpr uint32_t id(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24);
}

// The file's first 12 bytes: "RIFF", "RF64", "BW64" or "FORM", a size and
// the form.
struct Head {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t form = 0;  // "WAVE", "AVI ", "AIFF", "AIFC"

    // RF64 or BW64: the sizes are in the "ds64" chunk.
    bool wide() const { return id == riff::id("RF64") || id == riff::id("BW64"); }
    // An IFF "FORM": every size is big-endian.
    bool bigEndian() const { return id == riff::id("FORM"); }
};

// False when the file holds fewer than 12 bytes, they cannot be read
// (file.error() tells), or it is no RIFF, RF64, BW64 or FORM file.
bool readHead(FileWrapper& file, Head* head);

struct Chunk {
    uint32_t id = 0;
    uint64_t size = 0;  // as its header says
    uint64_t body = 0;  // where its body starts
    uint64_t room = 0;  // bytes from the body to the end of the walked region

    // Whether the chunk reaches past the end of the region.
    bool cut() const { return size > room; }
    // The part of the body inside the region.
    uint64_t within() const { return size < room ? size : room; }
};

// The chunk header at `at` in a region that ends at `end`, its size
// big-endian when bigEndian is set; false when fewer than 8 bytes are left
// there, or they cannot be read (file.error() tells).
bool readChunk(FileWrapper& file, uint64_t at, uint64_t end, Chunk* chunk, bool bigEndian = false);

// Calls visit(chunk) for each chunk header in [offset, end), skipping pad
// bytes. visit returns S_OK for the next chunk, S_FALSE to stop, or a
// failure, which is returned. The walk stops after a chunk cut off by end.
// Returns S_OK, readFailure when a header cannot be read, or visit's failure.
// The sizes are big-endian when bigEndian is set (Head::bigEndian).
template <typename Visit>
HRESULT walk(FileWrapper& file, uint64_t offset, uint64_t end, HRESULT readFailure, Visit&& visit,
             bool bigEndian = false) {
    Chunk chunk;
    for (uint64_t at = offset; end >= at && end - at >= 8;) {
        if (!readChunk(file, at, end, &chunk, bigEndian)) {
            return readFailure;
        }
        const HRESULT r = visit(chunk);
        if (r != S_OK) {
            return failed(r) ? r : S_OK;
        }
        if (chunk.cut()) {
            break;  // a chunk reaching past the end: nothing follows it
        }
        at = chunk.body + chunk.size + (chunk.size & 1);
    }
    return S_OK;
}

// Where the audio of a WAVE file lies.
struct WaveLayout {
    bool haveFormat = false;
    Chunk format;  // the first "fmt " chunk
    bool haveData = false;
    // The first "data" chunk's body. It reads to the end of the file when its
    // size says 0 or 0xFFFFFFFF or more than the file holds; in an RF64 or
    // BW64 file a size of 0xFFFFFFFF is that of "ds64", cut by the file's end.
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
};

// Walks the chunks of a WAVE file of fileSize bytes from the end of its head
// to the end of the file (the RIFF size is not believed: streaming recorders
// leave it 0 or too large) until both chunks are found or the data reaches
// the end. A wide file must start with a "ds64" chunk of at least 16 bytes.
// Returns S_OK (whether the chunks were found or not), AVIERR_BADFORMAT for
// a wide file without its "ds64" chunk, AVIERR_FILEREAD when a read fails.
HRESULT findWave(FileWrapper& file, const Head& head, uint64_t fileSize, WaveLayout* layout);

// Where the audio of an AIFF or AIFF-C file lies.
struct AiffLayout {
    bool haveCommon = false;
    Chunk common;  // the first "COMM" chunk
    bool haveSound = false;
    // The samples of the first "SSND" chunk, after its offset field; cut to
    // the file when the chunk reaches past its end.
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
};

// Walks the chunks of a FORM file of fileSize bytes until "COMM" and "SSND"
// are found. Returns S_OK (whether they were found or not), AVIERR_FILEREAD
// when a read fails.
HRESULT findAiff(FileWrapper& file, uint64_t fileSize, AiffLayout* layout);

}  // namespace riff
