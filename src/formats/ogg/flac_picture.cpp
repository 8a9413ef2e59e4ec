/*
 * Converts a TagPicture to and from the FLAC picture block. The encoder appends the fields in
 * block order, and the decoder reads them back in that same order through a BlockReader, which
 * checks every length against the bytes left, so the two functions must change together.
 */
#include "formats/ogg/flac_picture.h"

namespace {

void putBe32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// pos_ never passes size_, so size_ - pos_ cannot wrap. Checking a count against that difference
// also avoids the overflow that pos_ + count could have.
class BlockReader {
  public:
    BlockReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool u32(uint32_t* value) {
        if (size_ - pos_ < 4) {
            return false;
        }
        const uint8_t* p = data_ + pos_;
        *value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        pos_ += 4;
        return true;
    }
    // Hands out a pointer into the caller's block, not a copy; a count of zero succeeds and moves
    // nothing.
    bool bytes(uint32_t count, const uint8_t** out) {
        if (size_ - pos_ < count) {
            return false;
        }
        *out = data_ + pos_;
        pos_ += count;
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

std::vector<uint8_t> encodeFlacPicture(const TagPicture& picture) {
    std::vector<uint8_t> out;
    // The 32 is eight four-byte fields: the type, three lengths and the four zeros.
    out.reserve(32 + picture.mimeType.size() + picture.description.size() + picture.data.size());
    putBe32(out, picture.type);
    putBe32(out, static_cast<uint32_t>(picture.mimeType.size()));
    out.insert(out.end(), picture.mimeType.begin(), picture.mimeType.end());
    putBe32(out, static_cast<uint32_t>(picture.description.size()));
    out.insert(out.end(), picture.description.begin(), picture.description.end());
    for (int i = 0; i < 4; ++i) {
        putBe32(out, 0);  // width, height, depth, colours: unknown
    }
    putBe32(out, static_cast<uint32_t>(picture.data.size()));
    out.insert(out.end(), picture.data.begin(), picture.data.end());
    return out;
}

std::optional<TagPicture> decodeFlacPicture(const uint8_t* data, size_t size) {
    BlockReader in(data, size);
    TagPicture picture;
    uint32_t length = 0;
    uint32_t ignored = 0;
    const uint8_t* text = nullptr;
    // The order of the tests matters: length is filled by u32 before bytes uses it.
    if (!in.u32(&picture.type) || !in.u32(&length) || !in.bytes(length, &text)) {
        return std::nullopt;
    }
    picture.mimeType.assign(reinterpret_cast<const char*>(text), length);
    if (!in.u32(&length) || !in.bytes(length, &text)) {
        return std::nullopt;
    }
    picture.description.assign(reinterpret_cast<const char*>(text), length);
    // These four values are dropped, so decoding and encoding again turns them into zeros.
    for (int i = 0; i < 4; ++i) {
        if (!in.u32(&ignored)) {
            return std::nullopt;
        }
    }
    // Bytes left over after the picture data are ignored.
    if (!in.u32(&length) || !in.bytes(length, &text)) {
        return std::nullopt;
    }
    picture.data.assign(text, text + length);
    return picture;
}
