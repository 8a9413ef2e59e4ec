#include "convert/content_type.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/file_wrapper.h"

namespace {

constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Bytes read from the start, and after an ID3v2 tag.
constexpr uint32_t kHeadSize = 64;

// An MPEG audio frame header: sync, a layer, a bit rate and a rate.
bool mpegFrameAt(const uint8_t* p, size_t size) {
    return size >= 4 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x18) != 0x08 &&
           (p[1] & 0x06) != 0 && (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

// The type that the size bytes at p, a file's first, show.
InputType typeOfHead(const uint8_t* p, size_t size) {
    const auto is = [&](size_t at, const char* magic) {
        const size_t length = std::strlen(magic);
        return size >= at + length && std::memcmp(p + at, magic, length) == 0;
    };
    if ((is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) && (is(8, "WAVE") || is(8, "AVI "))) {
        return kInputWav;
    }
    // The first packet of a Vorbis stream follows the first page's header.
    if (is(0, "OggS") && size >= 35 && p[26] == 1 && p[28] == 1 && is(29, "vorbis")) {
        return kInputOgg;
    }
    if (size >= 16 && std::memcmp(p, kAsfHeaderGuid, 16) == 0) {
        return kInputWma;
    }
    if (is(0, "MAC ")) {
        return kInputApe;
    }
    if (mpegFrameAt(p, size)) {
        return kInputMp3;
    }
    return kInputUnknown;
}

}  // namespace

HRESULT inputTypeOfContent(const DualString& path, InputType* type) {
    FileWrapper file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file.valid()) {
        return file.error();
    }
    uint8_t head[kHeadSize] = {};
    uint32_t size = file.readAt(0, head, kHeadSize);
    if (failed(file.error())) {
        return file.error();
    }
    if (size < 10 || std::memcmp(head, "ID3", 3) != 0) {
        *type = typeOfHead(head, size);
        return S_OK;
    }
    // An ID3v2 tag: 10 bytes, a syncsafe size, and a footer when its flag is set.
    const uint64_t skipped = 10 + (head[9] & 0x7Fu) + ((head[8] & 0x7Fu) << 7) +
                             ((head[7] & 0x7Fu) << 14) + ((head[6] & 0x7Fu) << 21) +
                             ((head[5] & 0x10) != 0 ? 10 : 0);
    size = file.readAt(skipped, head, kHeadSize);
    if (failed(file.error())) {
        return file.error();
    }
    // Only MP3 and APE audio have an ID3v2 tag before them.
    const InputType found = typeOfHead(head, size);
    *type = found == kInputMp3 || found == kInputApe ? found : kInputUnknown;
    return S_OK;
}
