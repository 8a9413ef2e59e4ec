#include "content_type.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sxconvert.h"

namespace {

constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// An MPEG audio frame header: sync, a layer, a bit rate and a rate.
bool mpegFrameAt(const uint8_t* p, size_t size) {
    return size >= 4 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x18) != 0x08 &&
           (p[1] & 0x06) != 0 && (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

int typeOfHead(const uint8_t* p, size_t size) {
    const auto is = [&](size_t at, const char* magic) {
        const size_t length = std::strlen(magic);
        return size >= at + length && std::memcmp(p + at, magic, length) == 0;
    };
    if ((is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) && (is(8, "WAVE") || is(8, "AVI "))) {
        return SX_OUTPUT_WAV;
    }
    // The first packet of a Vorbis stream follows the first page's header.
    if (is(0, "OggS") && size >= 35 && p[26] == 1 && p[28] == 1 && is(29, "vorbis")) {
        return SX_OUTPUT_OGG;
    }
    if (size >= 16 && std::memcmp(p, kAsfHeaderGuid, 16) == 0) {
        return SX_OUTPUT_WMA;
    }
    if (is(0, "MAC ")) {
        return SX_OUTPUT_APE;
    }
    if (mpegFrameAt(p, size)) {
        return SX_OUTPUT_MP3;
    }
    return -1;
}

}  // namespace

int contentTypeOf(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return -1;
    }
    uint8_t head[64] = {};
    size_t size = std::fread(head, 1, sizeof head, f);
    long skipped = 0;
    // An ID3v2 tag (10 bytes and a syncsafe size) goes before MP3 and APE audio.
    if (size >= 10 && std::memcmp(head, "ID3", 3) == 0) {
        skipped = 10 + (head[9] & 0x7F) + ((head[8] & 0x7F) << 7) + ((head[7] & 0x7F) << 14) +
                  ((head[6] & 0x7F) << 21) + ((head[5] & 0x10) != 0 ? 10 : 0);
        size = std::fseek(f, skipped, SEEK_SET) == 0 ? std::fread(head, 1, sizeof head, f) : 0;
    }
    std::fclose(f);
    const int type = typeOfHead(head, size);
    // Only MP3 and APE audio have an ID3v2 tag before them.
    return skipped == 0 || type == SX_OUTPUT_MP3 || type == SX_OUTPUT_APE ? type : -1;
}

uint64_t declaredWavMs(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return 0;
    }
    const auto le32 = [](const uint8_t* p) {
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3])
                                                                          << 24;
    };
    uint8_t head[12] = {};
    uint64_t declared = 0;
    uint64_t held = 0;
    uint32_t bytesPerSecond = 0;
    if (std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0 && std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // The chunks up to "data", each an id, a size and an even-padded body.
        for (long at = 12; at + 8 <= size && std::fseek(f, at, SEEK_SET) == 0;) {
            uint8_t chunk[8 + 12];
            if (std::fread(chunk, 1, 8, f) != 8) {
                break;
            }
            const uint32_t length = le32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && std::fread(chunk + 8, 1, 12, f) == 12) {
                bytesPerSecond = le32(chunk + 16);
            }
            if (std::memcmp(chunk, "data", 4) == 0) {
                held = static_cast<uint64_t>(size - at - 8);
                declared = length == UINT32_MAX ? 0 : length;
                break;
            }
            at += 8 + static_cast<long>(length) + (length & 1);
        }
    }
    std::fclose(f);
    return bytesPerSecond > 0 && declared > held ? declared * 1000 / bytesPerSecond : 0;
}

std::string typeTitle(int type) {
    switch (type) {
        case SX_OUTPUT_WAV:
            return "WAV";
        case SX_OUTPUT_MP3:
            return "MP3";
        case SX_OUTPUT_OGG:
            return "Ogg Vorbis";
        case SX_OUTPUT_WMA:
            return "Windows Media Audio";
        case SX_OUTPUT_APE:
            return "APE";
        default:
            return "unknown";
    }
}
