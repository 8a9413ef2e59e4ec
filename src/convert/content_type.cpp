#include "convert/content_type.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/file_wrapper.h"

namespace {

// Bytes read from the start, and after an ID3v2 tag.
constexpr uint32_t kHeadSize = 64;

// The type of the first input entry whose sniffer knows the bytes.
InputType typeOfHead(const TypeRegistry& registry, const uint8_t* p, size_t size, bool afterId3) {
    for (const FormatDescriptor& format : registry.formats()) {
        const InputEntry* input = format.input;
        if (input != nullptr && input->sniff != nullptr && input->sniff(p, size, afterId3)) {
            return input->type;
        }
    }
    return kInputUnknown;
}

}  // namespace

HRESULT inputTypeOfContent(const DualString& path, const TypeRegistry& registry, InputType* type) {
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
        *type = typeOfHead(registry, head, size, false);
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
    *type = typeOfHead(registry, head, size, true);
    return S_OK;
}
