/*
 * Converts the start of an APE file between its little-endian bytes and the struct, and checks its
 * claims against the file size. Writing uses a fixed layout, while parsing finds the header
 * through the stored descriptor length, so longer descriptors are accepted. parse does not call
 * fits; a caller that needs both checks makes both calls.
 */
#include "formats/ape/ape_header.h"

#include <cstring>

#include "util/wave_header.h"

void ApeHeader::serializeHeader(uint8_t out[24]) const {
    putLe16(out + 0, compressionLevel);
    putLe16(out + 2, formatFlags);
    putLe32(out + 4, blocksPerFrame);
    putLe32(out + 8, finalFrameBlocks);
    putLe32(out + 12, totalFrames);
    putLe16(out + 16, bitsPerSample);
    putLe16(out + 18, channels);
    putLe32(out + 20, sampleRate);
}

void ApeHeader::serialize(uint8_t out[kBytes]) const {
    std::memcpy(out, "MAC ", 4);
    putLe16(out + 4, version);
    putLe16(out + 6, 0);
    putLe32(out + 8, descriptorBytes);
    putLe32(out + 12, headerBytes);
    putLe32(out + 16, seekTableBytes);
    putLe32(out + 20, headerDataBytes);
    // The 64-bit length is stored as two words, low one first: 0x100000002 is written as 2, then
    // 1.
    putLe32(out + 24, static_cast<uint32_t>(frameDataBytes));
    putLe32(out + 28, static_cast<uint32_t>(frameDataBytes >> 32));
    putLe32(out + 32, terminatingDataBytes);
    std::memcpy(out + 36, md5, 16);
    serializeHeader(out + 52);
}

bool ApeHeader::parse(const uint8_t* data, uint32_t size) {
    if (size < kBytes || std::memcmp(data, "MAC ", 4) != 0) {
        return false;
    }
    // Filled separately so that a rejected input leaves the object unchanged.
    ApeHeader h;
    h.version = getLe16(data + 4);
    h.descriptorBytes = getLe32(data + 8);
    h.headerBytes = getLe32(data + 12);
    // The order keeps the unsigned subtractions from wrapping: size is at least 76 here, and the
    // descriptor is bounded before it is subtracted.
    if (h.version < 3980 || h.descriptorBytes < 52 || h.headerBytes < 24 ||
        h.descriptorBytes > size - 24 || h.headerBytes > size - h.descriptorBytes) {
        return false;
    }
    h.seekTableBytes = getLe32(data + 16);
    h.headerDataBytes = getLe32(data + 20);
    h.frameDataBytes = getLe32(data + 24) | (static_cast<uint64_t>(getLe32(data + 28)) << 32);
    h.terminatingDataBytes = getLe32(data + 32);
    std::memcpy(h.md5, data + 36, 16);
    const uint8_t* p = data + h.descriptorBytes;
    h.compressionLevel = getLe16(p + 0);
    h.formatFlags = getLe16(p + 2);
    h.blocksPerFrame = getLe32(p + 4);
    h.finalFrameBlocks = getLe32(p + 8);
    h.totalFrames = getLe32(p + 12);
    h.bitsPerSample = getLe16(p + 16);
    h.channels = getLe16(p + 18);
    h.sampleRate = getLe32(p + 20);
    *this = h;
    return true;
}

bool ApeHeader::fits(uint64_t fileBytes) const {
    // Summed in 64 bits, as three 32-bit lengths could wrap and look small.
    const uint64_t seekTableEnd = uint64_t{descriptorBytes} + headerBytes + seekTableBytes;
    const uint32_t maxBlocks =
        compressionLevel >= 5000 ? kMaxBlocksPerFrameExtraHigh : kMaxBlocksPerFrame;
    // Each seek entry takes four bytes, so a 400-byte table allows at most 100 frames.
    return seekTableEnd <= fileBytes && totalFrames <= seekTableBytes / 4 &&
           blocksPerFrame <= maxBlocks && finalFrameBlocks <= blocksPerFrame;
}
