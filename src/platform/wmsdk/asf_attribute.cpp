/*
 * Converts attribute values between a caller's bytes, the kept form and the disk form. Input from
 * a caller passes through normalize, which rejects what does not fit, while fromDisk has no error
 * result and widens or cuts instead. On both paths putLittle brings a number to its type's fixed
 * size, little-endian.
 */
#include "platform/wmsdk/asf_attribute.h"

#include <algorithm>

#include "platform/wmsdk/byte_reader.h"

namespace {

void putLittle(std::vector<uint8_t>* out, uint64_t value, size_t length) {
    out->resize(length);
    for (size_t i = 0; i < length; ++i) {
        (*out)[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// BOOL gets the full 32-bit range because it is kept as 4 bytes, so values other than 0 and 1
// pass.
uint64_t maxOf(AttrType type) {
    switch (type) {
        case AttrType::Word:
            return 0xFFFFu;
        case AttrType::Bool:
        case AttrType::Dword:
            return 0xFFFFFFFFu;
        default:
            return ~uint64_t{0};
    }
}

}  // namespace

bool AsfAttribute::isNumber(AttrType type) {
    return numberSize(type) != 0;
}

size_t AsfAttribute::numberSize(AttrType type) {
    switch (type) {
        case AttrType::Word:
            return 2;
        case AttrType::Bool:
        case AttrType::Dword:
            return 4;
        case AttrType::Qword:
            return 8;
        default:
            return 0;
    }
}

HRESULT AsfAttribute::normalize(AttrType type, const uint8_t* data, size_t length,
                                std::vector<uint8_t>* out) {
    if (data == nullptr && length != 0) {
        return E_INVALIDARG;
    }
    if (isNumber(type)) {
        if (length == 0 || length > 8) {
            return E_INVALIDARG;
        }
        // The value counts, not the length: a Word given as 05 00 00 is stored as 05 00, while 00
        // 00 01 is 65536 and is refused.
        const uint64_t value = littleEndianValue(data, length);
        if (value > maxOf(type)) {
            return E_INVALIDARG;
        }
        putLittle(out, value, numberSize(type));
        return S_OK;
    }
    switch (type) {
        case AttrType::Guid:
            if (length != 16) {
                return E_INVALIDARG;
            }
            out->assign(data, data + 16);
            return S_OK;
        case AttrType::Binary:
            out->assign(data, data + length);
            return S_OK;
        case AttrType::String: {
            // Whole units only; the text always ends in NUL. A value cut to an
            // odd length (a capped text) loses its last unit to the NUL.
            const bool cut = (length & 1) != 0;
            out->assign(data, data + (length & ~size_t{1}));
            const size_t n = out->size();
            const bool terminated = n >= 2 && (*out)[n - 1] == 0 && (*out)[n - 2] == 0;
            // Bytes 41 00 42 00 43 are cut to two units and end as 41 00 00 00; the even 41 00 42
            // 00 grows to 41 00 42 00 00 00. Empty input, or a single byte, gives 00 00.
            if (!terminated) {
                if (cut && n >= 2) {
                    (*out)[n - 1] = 0;
                    (*out)[n - 2] = 0;
                } else {
                    out->push_back(0);
                    out->push_back(0);
                }
            }
            return S_OK;
        }
        default:
            return E_INVALIDARG;
    }
}

std::vector<uint8_t> AsfAttribute::fromDisk(AttrType type, const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    if (isNumber(type)) {
        // No range check, unlike normalize: a Word stored in 4 bytes as 02 00 01 00 becomes 02 00,
        // and a BOOL of 01 00 becomes 01 00 00 00.
        putLittle(&out, littleEndianValue(data, length), numberSize(type));
    } else {
        out.assign(data, data + length);
    }
    return out;
}

std::vector<uint8_t> AsfAttribute::diskValue(size_t boolBytes) const {
    if (type == AttrType::Bool) {
        // The stored bytes, cut or widened: a value other than 0 or 1 is
        // kept as it was, and its first byte, which a read goes by, stays.
        std::vector<uint8_t> out(
            value.begin(),
            value.begin() + static_cast<std::ptrdiff_t>(std::min(value.size(), boolBytes)));
        // Pads with zeros when fewer bytes are kept than the object takes.
        out.resize(boolBytes, 0);
        return out;
    }
    return value;
}

uint64_t AsfAttribute::number() const {
    return isNumber(type) ? littleEndianValue(value.data(), value.size()) : 0;
}

std::u16string AsfAttribute::text() const {
    return utf16LeText(value.data(), value.size());
}
