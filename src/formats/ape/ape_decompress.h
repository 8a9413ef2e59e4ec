// The APE decompressor interface: what the APE input stage and the format
// probe call.
#pragma once

#include <cstdint>

#include "formats/ape/ape_constants.h"

class IAPEDecompress {
  public:
    virtual ~IAPEDecompress() = default;

    // Decodes up to `blocks` blocks into buffer as interleaved little-endian
    // PCM in the file's own sample format (8-bit unsigned, 16- or 24-bit
    // signed; GetInfo(APE_INFO_BLOCK_ALIGN) bytes a block). *retrieved gets
    // the blocks written: fewer than asked at the end of the file, 0 past it.
    // Returns APE_SUCCESS; APE_ERROR_INVALID_INPUT_FILE when a frame is
    // damaged (its CRC fails or it cannot be decoded) and APE_ERROR_IO_READ
    // when it cannot be read: no block of that frame is delivered, and every
    // later call retrieves 0 blocks and returns the same error.
    virtual int GetData(void* buffer, int64_t blocks, int64_t* retrieved) = 0;

    // The value of an APE_INFO_* or APE_DECOMPRESS_* field, or -1 for a
    // field this decompressor does not know.
    virtual int64_t GetInfo(int field) = 0;
};

// Opens the APE file `name` (UTF-8), to be decoded on up to `threads`
// threads (the PCM is the same). Returns the decompressor, owned by the
// caller, or null with *errorCode (when not null) set to
// APE_ERROR_INVALID_INPUT_FILE (missing, not APE, damaged header, or a format
// the decoder does not take) or APE_ERROR_INSUFFICIENT_MEMORY.
IAPEDecompress* CreateIAPEDecompress(const char* name, int* errorCode, uint32_t threads = 1);
