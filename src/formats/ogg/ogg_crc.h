// The Ogg page checksum: CRC-32 with generator 0x04C11DB7, most significant
// bit first, initial value 0, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a checksum over count more bytes (start with crc 0).
uint32_t oggCrcUpdate(uint32_t crc, const uint8_t* data, size_t count);

// The checksum of a whole page (header, lacing values, body) as it would be
// stored at offset 22: the four bytes there are taken as zero.
uint32_t oggPageChecksum(const uint8_t* page, size_t size);

// The checksum of a message followed by `zeros` zero bytes, from the checksum
// of the message alone. Lets a page's checksum follow a change of a few header
// bytes without running over the page again.
uint32_t oggCrcAppendZeros(uint32_t crc, uint64_t zeros);
