#include "convert/content_type.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/file_wrapper.h"

namespace {

// Bytes read from the start, and after an ID3v2 tag.
constexpr uint32_t kHeadSize = 64;

// The first format whose input's sniffer knows the bytes and that `accept`s.
template <typename Accept>
const FormatDescriptor* formatOfHead(const TypeRegistry& registry, const uint8_t* p, size_t size,
                                     bool afterId3, Accept accept) {
    for (const FormatDescriptor& format : registry.formats()) {
        const InputEntry* input = format.input;
        if (input != nullptr && input->sniff != nullptr && accept(*input) &&
            input->sniff(p, size, afterId3)) {
            return &format;
        }
    }
    return nullptr;
}

// The format whose sniffer claims the file's first bytes (after an ID3v2
// tag, those that follow it) and that `accept`s, in *format (null: none).
template <typename Accept>
HRESULT formatOfContent(const DualString& path, const TypeRegistry& registry, Accept accept,
                        const FormatDescriptor** format) {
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
        *format = formatOfHead(registry, head, size, false, accept);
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
    *format = formatOfHead(registry, head, size, true, accept);
    return S_OK;
}

}  // namespace

HRESULT inputTypeOfContent(const DualString& path, const TypeRegistry& registry, InputType* type) {
    const FormatDescriptor* format = nullptr;
    const HRESULT status = formatOfContent(
        path, registry, [](const InputEntry&) { return true; }, &format);
    if (succeeded(status)) {
        *type = format != nullptr ? format->input->type : kInputUnknown;
    }
    return status;
}

const FormatDescriptor* formatOfFile(const DualString& path, const TypeRegistry& registry) {
    const FormatDescriptor* named = registry.formatOfName(path);
    if (named == nullptr || named->input == nullptr) {
        return named;
    }
    const InputType container = named->input->type;
    const FormatDescriptor* held = nullptr;
    const HRESULT status = formatOfContent(
        path, registry, [container](const InputEntry& e) { return e.container == container; },
        &held);
    return succeeded(status) && held != nullptr ? held : named;
}
