// Values shared by the APE compressor, the decompressor and their callers:
// result codes, compression levels, GetInfo fields and the file layout.
#pragma once

#include <cstdint>

// Results of the compressor and decompressor calls: 0 is success.
constexpr int APE_SUCCESS = 0;
constexpr int APE_ERROR_IO_READ = 1000;                    // reading the file failed
constexpr int APE_ERROR_IO_WRITE = 1001;                   // writing the file failed (disk full)
constexpr int APE_ERROR_INVALID_INPUT_FILE = 1002;         // not an APE file, or damaged
constexpr int APE_ERROR_INVALID_OUTPUT_FILE = 1004;        // the output cannot be created
constexpr int APE_ERROR_UNSUPPORTED_BIT_DEPTH = 1005;      // not 8, 16 or 24 bits
constexpr int APE_ERROR_UNSUPPORTED_CHANNEL_COUNT = 1006;  // not one or two channels
constexpr int APE_ERROR_UNSUPPORTED_FORMAT = 1007;         // not integer PCM, or rate 0
constexpr int APE_ERROR_INVALID_CHECKSUM = 1009;           // a frame fails its CRC
constexpr int APE_ERROR_UNSUPPORTED_FILE_VERSION = 1011;
constexpr int APE_ERROR_INSUFFICIENT_MEMORY = 2000;
constexpr int APE_ERROR_BAD_COMPRESSION_LEVEL = 4000;  // not one of the five levels
constexpr int APE_ERROR_BAD_STATE = 4001;              // a call out of order
constexpr int APE_ERROR_CODEC_UNAVAILABLE = 4002;      // the FFmpeg module does not load
constexpr int APE_ERROR_BAD_PARAMETER = 5000;

// Compression levels.
constexpr int APE_COMPRESSION_LEVEL_FAST = 1000;
constexpr int APE_COMPRESSION_LEVEL_NORMAL = 2000;
constexpr int APE_COMPRESSION_LEVEL_HIGH = 3000;
constexpr int APE_COMPRESSION_LEVEL_EXTRA_HIGH = 4000;
constexpr int APE_COMPRESSION_LEVEL_INSANE = 5000;

// Start arguments: the audio size is not known in advance; no WAV header is
// stored (decoders create one).
constexpr int64_t MAX_AUDIO_BYTES_UNKNOWN = -1;
constexpr int64_t CREATE_WAV_HEADER_ON_DECOMPRESSION = -1;

// GetInfo fields.
constexpr int APE_INFO_FILE_VERSION = 1000;
constexpr int APE_INFO_COMPRESSION_LEVEL = 1001;
constexpr int APE_INFO_FORMAT_FLAGS = 1002;
constexpr int APE_INFO_SAMPLE_RATE = 1003;
constexpr int APE_INFO_BITS_PER_SAMPLE = 1004;
constexpr int APE_INFO_BYTES_PER_SAMPLE = 1005;
constexpr int APE_INFO_CHANNELS = 1006;
constexpr int APE_INFO_BLOCK_ALIGN = 1007;
constexpr int APE_INFO_TOTAL_FRAMES = 1010;
constexpr int APE_INFO_WAV_DATA_BYTES = 1013;
constexpr int APE_INFO_APE_TOTAL_BYTES = 1015;
constexpr int APE_INFO_TOTAL_BLOCKS = 1016;
constexpr int APE_INFO_LENGTH_MS = 1017;
constexpr int APE_INFO_AVERAGE_BITRATE = 1018;  // kbit/s over the whole file
constexpr int APE_INFO_DECOMPRESSED_BITRATE = 1020;
constexpr int APE_DECOMPRESS_CURRENT_BLOCK = 2000;  // blocks delivered so far
constexpr int APE_DECOMPRESS_CURRENT_MS = 2001;
constexpr int APE_DECOMPRESS_TOTAL_BLOCKS = 2002;
constexpr int APE_DECOMPRESS_LENGTH_MS = 2003;

// The file layout written: version 3990, a 52-byte descriptor, a 24-byte header.
constexpr uint16_t kApeFileVersion = 3990;
constexpr uint32_t kApeDescriptorBytes = 52;
constexpr uint32_t kApeHeaderBytes = 24;
constexpr uint16_t kApeFlagCreateWavHeader = 32;

// Blocks (one sample per channel) in each frame at a level; 0 for a level
// that is not one of the five.
constexpr uint32_t apeBlocksPerFrame(int level) {
    switch (level) {
        case APE_COMPRESSION_LEVEL_FAST:
        case APE_COMPRESSION_LEVEL_NORMAL:
        case APE_COMPRESSION_LEVEL_HIGH:
            return 73728;
        case APE_COMPRESSION_LEVEL_EXTRA_HIGH:
            return 73728 * 4;
        case APE_COMPRESSION_LEVEL_INSANE:
            return 73728 * 16;
        default:
            return 0;
    }
}
