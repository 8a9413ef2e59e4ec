// The descriptor and header at the start of a version 3990 APE file.
#pragma once

#include <cstdint>

struct ApeHeader {
    static constexpr uint32_t kBytes = 52 + 24;

    // Descriptor.
    uint16_t version = 3990;
    uint32_t descriptorBytes = 52;
    uint32_t headerBytes = 24;
    uint32_t seekTableBytes = 0;
    uint32_t headerDataBytes = 0;
    uint64_t frameDataBytes = 0;
    uint32_t terminatingDataBytes = 0;
    uint8_t md5[16] = {};
    // Header.
    uint16_t compressionLevel = 2000;
    uint16_t formatFlags = 0;
    uint32_t blocksPerFrame = 0;
    uint32_t finalFrameBlocks = 0;
    uint32_t totalFrames = 0;
    uint16_t bitsPerSample = 16;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;

    // Writes the 52-byte descriptor and the 24-byte header, little-endian.
    void serialize(uint8_t out[kBytes]) const;
    // The 24-byte header alone (it is part of the file's MD5).
    void serializeHeader(uint8_t out[24]) const;
    // Reads a file start of `size` bytes; false unless it begins with "MAC ",
    // a version from 3980 on, and a descriptor and header that fit.
    bool parse(const uint8_t* data, uint32_t size);

    // Whether a file of fileBytes bytes can hold what the header claims: a
    // seek table inside the file with an entry for every frame, at most
    // kMaxBlocksPerFrame blocks per frame (kMaxBlocksPerFrameExtraHigh from
    // level 5000 on, the encoders' limits), and a last frame no longer than
    // the others. The frames themselves may be cut by the end of the file.
    bool fits(uint64_t fileBytes) const;

    static constexpr uint32_t kMaxBlocksPerFrame = 1000000;
    static constexpr uint32_t kMaxBlocksPerFrameExtraHigh = 10000000;
};
