/*
 * Reads chunk headers at absolute file offsets and works out where the audio of WAVE and AIFF
 * files lies. readHead tells the byte order and whether sizes are 64-bit; findWave and findAiff
 * then give walk a lambda that fills a layout, and walk gets each header from readChunk. A lambda
 * ends the walk with S_FALSE, which walk turns into S_OK, so a caller must look at the have flags
 * to learn what was found.
 */
#include "util/riff_file.h"

#include <algorithm>

#include "util/wave_header.h"

namespace riff {

bool readHead(FileWrapper& file, Head* head) {
    uint8_t bytes[12];
    if (file.readAt(0, bytes, sizeof bytes) != sizeof bytes) {
        return false;
    }
    head->id = getLe32(bytes);
    // The id has to be stored first, because bigEndian() looks at it to choose the byte order of
    // the size.
    head->size = head->bigEndian() ? getBe32(bytes + 4) : getLe32(bytes + 4);
    head->form = getLe32(bytes + 8);
    return head->id == id("RIFF") || head->wide() || head->bigEndian();
}

bool readChunk(FileWrapper& file, uint64_t at, uint64_t end, Chunk* chunk, bool bigEndian) {
    uint8_t header[8];
    // at > end is tested before the subtraction, which is unsigned and would wrap to a huge value.
    // The 8 bytes required here also keep room below from wrapping.
    if (at > end || end - at < 8 || file.readAt(at, header, sizeof header) != sizeof header) {
        return false;
    }
    chunk->id = getLe32(header);
    chunk->size = bigEndian ? getBe32(header + 4) : getLe32(header + 4);
    chunk->body = at + 8;
    chunk->room = end - chunk->body;
    return true;
}

HRESULT findWave(FileWrapper& file, const Head& head, uint64_t fileSize, WaveLayout* layout) {
    *layout = WaveLayout{};
    bool sizesRead = !head.wide();
    uint64_t wideDataSize = 0;
    return walk(file, 12, fileSize, AVIERR_FILEREAD, [&](const Chunk& chunk) -> HRESULT {
        if (!sizesRead) {
            // "ds64": the 64-bit sizes of the RIFF and of the data chunk.
            uint8_t sizes[16];
            if (chunk.id != id("ds64") || chunk.size < sizeof sizes || chunk.cut()) {
                return AVIERR_BADFORMAT;
            }
            if (file.readAt(chunk.body, sizes, sizeof sizes) != sizeof sizes) {
                return AVIERR_FILEREAD;
            }
            // The data size is the second of the two 64-bit values, at bytes 8 to 15; the first is
            // not used.
            wideDataSize = getLe64(sizes + 8);
            sizesRead = true;
            return S_OK;
        }
        if (chunk.id == id("fmt ") && !layout->haveFormat) {
            layout->format = chunk;
            layout->haveFormat = true;
        } else if (chunk.id == id("data") && !layout->haveData) {
            layout->haveData = true;
            layout->dataOffset = chunk.body;
            // The walk has to stop here: it would step on by the header's 0xFFFFFFFF, not by the
            // real size. With 920 bytes of room, a "ds64" size of 5000 gives 920 and one of 600
            // gives 600.
            if (head.wide() && chunk.size == 0xFFFFFFFFu) {
                layout->dataBytes = std::min(wideDataSize, chunk.room);
                return S_FALSE;
            }
            const bool toEnd = chunk.size == 0 || chunk.size == 0xFFFFFFFFu || chunk.cut();
            layout->dataBytes = toEnd ? chunk.room : chunk.size;
            if (toEnd) {
                return S_FALSE;
            }
        }
        return layout->haveFormat && layout->haveData ? S_FALSE : S_OK;
    });
}

HRESULT findAiff(FileWrapper& file, uint64_t fileSize, AiffLayout* layout) {
    *layout = AiffLayout{};
    return walk(
        file, 12, fileSize, AVIERR_FILEREAD,
        [&](const Chunk& chunk) -> HRESULT {
            if (chunk.id == id("COMM") && !layout->haveCommon) {
                layout->common = chunk;
                layout->haveCommon = true;
            } else if (chunk.id == id("SSND") && !layout->haveSound && chunk.within() >= 8) {
                // The offset field: bytes between the header and the samples.
                uint8_t fields[4];
                if (file.readAt(chunk.body, fields, sizeof fields) != sizeof fields) {
                    return AVIERR_FILEREAD;
                }
                // Added in 64 bits, since 8 plus an offset near 0xFFFFFFFF would wrap in 32. With
                // 108 bytes within the region and an offset of 4, skip is 12 and 96 bytes of
                // samples remain; an offset past the end leaves 0.
                const uint64_t skip = uint64_t{8} + getBe32(fields);
                layout->haveSound = true;
                layout->dataOffset = chunk.body + std::min(skip, chunk.within());
                layout->dataBytes = chunk.within() - std::min(skip, chunk.within());
            }
            return layout->haveCommon && layout->haveSound ? S_FALSE : S_OK;
        },
        true);
}

}  // namespace riff
