/*
 * Presents a header's attributes as one numbered list per stream, and edits them. Lookups go
 * through entryAt, which points an Entry at the attribute's own storage or at a scratch buffer,
 * and hand then copies it out; an Entry is therefore good only until the attributes change. The
 * edits check name, stream and value first and touch the header last, so a failed call leaves both
 * the header and changed_ as they were.
 */
#include "platform/wmsdk/header_info.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr char16_t kDuration[] = u"Duration";
constexpr char16_t kBitrate[] = u"Bitrate";
constexpr size_t kReadOnlyCount = 2;
// With its terminator such a name takes 65534 bytes, which still fits a 16-bit byte count.
constexpr size_t kMaxNameUnits = 32766;
constexpr size_t kMaxObjectEntries = 0xFFFF;
constexpr size_t kMaxShortValue = 0xFFFF;

bool isDescriptionName(std::u16string_view name) {
    return name == u"Title" || name == u"Author" || name == u"Copyright" ||
           name == u"Description" || name == u"Rating";
}

// Tells whether a store can hold a value of this type and size. SetAttribute asks it both to keep
// an attribute where it is and to pick a new place, so the two decisions follow the same limits.
bool fits(AttrStore store, AttrType type, size_t size) {
    switch (store) {
        case AttrStore::ContentDescription:
            return type == AttrType::String && size <= kMaxShortValue;
        case AttrStore::ExtendedContent:
            return type != AttrType::Guid && size <= kMaxShortValue;
        case AttrStore::Metadata:
            return type != AttrType::Guid;
        case AttrStore::MetadataLibrary:
            return true;
    }
    return false;
}

void putLittle(uint8_t* out, uint64_t value, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

size_t HeaderInfo::entryCount(uint16_t stream) const {
    size_t count = stream == 0 ? kReadOnlyCount : 0;
    for (const AsfAttribute& a : header_.attributes()) {
        if (a.stream == stream) {
            ++count;
        }
    }
    return count;
}

// For the two computed entries the value lies in scratch, so scratch must live as long as the
// entry is used. Stored attributes are pointed to directly.
bool HeaderInfo::entryAt(uint16_t stream, size_t index, Entry* entry, uint8_t (&scratch)[8]) const {
    if (stream == 0 && index < kReadOnlyCount) {
        if (index == 0) {
            putLittle(scratch, header_.duration(), 8);
            *entry = {kDuration, std::size(kDuration) - 1, AttrType::Qword, scratch, 8};
        } else {
            putLittle(scratch, header_.bitrate(), 4);
            *entry = {kBitrate, std::size(kBitrate) - 1, AttrType::Dword, scratch, 4};
        }
        return true;
    }
    // Skips the computed entries: index 2 on stream 0 is its first stored attribute, while on
    // another stream index 0 is.
    size_t left = stream == 0 ? index - kReadOnlyCount : index;
    for (const AsfAttribute& a : header_.attributes()) {
        if (a.stream != stream) {
            continue;
        }
        if (left == 0) {
            *entry = {a.name.c_str(), a.name.size(), a.type, a.value.data(), a.value.size()};
            return true;
        }
        --left;
    }
    return false;
}

// Copies an entry out under the buffer rules of the Get methods. The length arguments carry buffer
// sizes in and needed sizes out, so both fit tests must run before either length is overwritten.
HRESULT HeaderInfo::hand(const Entry& entry, char16_t* name, uint16_t* nameLength, AttrType* type,
                         uint8_t* value, uint16_t* valueLength) {
    const size_t nameNeeded = entry.nameUnits + 1;
    const uint16_t valueReported = static_cast<uint16_t>(std::min(entry.valueSize, kMaxShortValue));
    // A null name always fits, which lets a caller ask for lengths or for the value alone. "Title"
    // needs room for 6 units, terminator included.
    const bool nameFits = name == nullptr || (nameLength != nullptr && *nameLength >= nameNeeded);
    const bool valueFits =
        value == nullptr || (entry.valueSize <= kMaxShortValue && *valueLength >= entry.valueSize);
    *type = entry.type;
    if (nameLength != nullptr) {
        *nameLength = static_cast<uint16_t>(nameNeeded);
    }
    *valueLength = valueReported;
    // Nothing is copied unless both parts fit, so a caller never gets a name without its value.
    if (!nameFits || !valueFits) {
        return NS_E_SDK_BUFFERTOOSMALL;
    }
    if (name != nullptr) {
        std::memcpy(name, entry.name, entry.nameUnits * sizeof(char16_t));
        name[entry.nameUnits] = 0;
    }
    if (value != nullptr && entry.valueSize > 0) {
        std::memcpy(value, entry.value, entry.valueSize);
    }
    return S_OK;
}

HRESULT HeaderInfo::GetAttributeCount(uint16_t stream, uint16_t* count) const {
    if (count == nullptr) {
        return E_INVALIDARG;
    }
    *count = static_cast<uint16_t>(std::min<size_t>(entryCount(stream), 0xFFFF));
    return S_OK;
}

HRESULT HeaderInfo::GetAttributeByIndex(uint16_t index, uint16_t* stream, char16_t* name,
                                        uint16_t* nameLength, AttrType* type, uint8_t* value,
                                        uint16_t* valueLength) const {
    if (stream == nullptr || nameLength == nullptr || type == nullptr || valueLength == nullptr) {
        return E_INVALIDARG;
    }
    Entry entry;
    uint8_t scratch[8];
    if (!entryAt(*stream, index, &entry, scratch)) {
        return E_INVALIDARG;
    }
    return hand(entry, name, nameLength, type, value, valueLength);
}

HRESULT HeaderInfo::GetAttributeByName(uint16_t* stream, const char16_t* name, AttrType* type,
                                       uint8_t* value, uint16_t* valueLength) const {
    if (stream == nullptr || name == nullptr || type == nullptr || valueLength == nullptr) {
        return E_INVALIDARG;
    }
    const std::u16string_view wanted(name);
    const size_t count = entryCount(*stream);
    uint8_t scratch[8];
    for (size_t i = 0; i < count; ++i) {
        Entry entry;
        // The result needs no check because i stays below entryCount, which counts by the same
        // rule as entryAt. Each call scans from the front again, so a lookup costs more than one
        // pass over a long list.
        entryAt(*stream, i, &entry, scratch);
        if (std::u16string_view(entry.name, entry.nameUnits) == wanted) {
            // The null name makes hand apply the buffer rules to the value only.
            return hand(entry, nullptr, nullptr, type, value, valueLength);
        }
    }
    return E_NOT_FOUND;
}

HRESULT HeaderInfo::SetAttribute(uint16_t stream, const char16_t* name, AttrType type,
                                 const uint8_t* value, uint32_t length) {
    if (name == nullptr || name[0] == 0) {
        return E_INVALIDARG;
    }
    const std::u16string_view key(name);
    if (key.size() > kMaxNameUnits) {
        return E_INVALIDARG;
    }
    // The names are reserved on stream 0 only; another stream may hold an attribute called
    // "Bitrate".
    if (stream == 0 && (key == kDuration || key == kBitrate)) {
        return NS_E_ATTRIBUTE_READ_ONLY;
    }
    if (stream > 127) {
        return E_INVALIDARG;
    }
    std::vector<uint8_t> kept;
    // Normalizing comes before the choice of store, because the limits apply to the size as kept
    // and not to the length passed in.
    const HRESULT status = AsfAttribute::normalize(type, value, length, &kept);
    if (failed(status)) {
        return status;
    }
    std::vector<AsfAttribute>& all = header_.attributes();
    auto existing = std::find_if(all.begin(), all.end(), [&](const AsfAttribute& a) {
        return a.stream == stream && a.name == key;
    });
    // Replacing in place keeps the attribute's index. Otherwise a new entry is built below, and
    // the old one is removed once the new one has a place.
    if (existing != all.end() && fits(existing->store, type, kept.size())) {
        existing->type = type;
        existing->value = std::move(kept);
        changed_ = true;
        return S_OK;
    }
    AsfAttribute a;
    a.name = std::u16string(key);
    a.type = type;
    a.stream = stream;
    // Picks the first store that can hold the value. On stream 0 a "Title" string of 70000 bytes
    // exceeds both 65535-byte limits and ends up in the Metadata Library, as does a GUID on any
    // stream.
    if (stream != 0) {
        a.store = fits(AttrStore::Metadata, type, kept.size()) ? AttrStore::Metadata
                                                               : AttrStore::MetadataLibrary;
    } else if (isDescriptionName(key) && fits(AttrStore::ContentDescription, type, kept.size())) {
        a.store = AttrStore::ContentDescription;
    } else if (fits(AttrStore::ExtendedContent, type, kept.size())) {
        a.store = AttrStore::ExtendedContent;
    } else {
        a.store = AttrStore::MetadataLibrary;
    }
    // An object whose entry count is full passes new entries on to the
    // Metadata Library.
    if (a.store != AttrStore::ContentDescription && header_.countIn(a.store) >= kMaxObjectEntries) {
        a.store = AttrStore::MetadataLibrary;
    }
    // An existing entry of the Metadata Library was already updated in place above, since fits
    // accepts everything there. The count therefore never includes an entry about to be replaced.
    if (a.store == AttrStore::MetadataLibrary &&
        header_.countIn(AttrStore::MetadataLibrary) >= kMaxObjectEntries) {
        return E_FAIL;
    }
    a.value = std::move(kept);
    // Erased only after the last check that can refuse the new entry, and before insertAttribute,
    // which may invalidate the iterator.
    if (existing != all.end()) {
        all.erase(existing);
    }
    header_.insertAttribute(std::move(a));
    changed_ = true;
    return S_OK;
}

HRESULT HeaderInfo::AddAttribute(uint16_t stream, const char16_t* name, AttrType type,
                                 const uint8_t* value, uint32_t length) {
    if (name == nullptr || name[0] == 0) {
        return E_INVALIDARG;
    }
    const std::u16string_view key(name);
    if (key.size() > kMaxNameUnits || stream > 127) {
        return E_INVALIDARG;
    }
    if (stream == 0 && (key == kDuration || key == kBitrate)) {
        return NS_E_ATTRIBUTE_READ_ONLY;
    }
    AsfAttribute a;
    const HRESULT status = AsfAttribute::normalize(type, value, length, &a.value);
    if (failed(status)) {
        return status;
    }
    // The new entry goes to the Metadata Library whatever its type or size, so this one count is
    // the only capacity test. No search for an existing name is made, as duplicates are the
    // purpose.
    if (header_.countIn(AttrStore::MetadataLibrary) >= kMaxObjectEntries) {
        return E_FAIL;
    }
    a.name = std::u16string(key);
    a.type = type;
    a.stream = stream;
    a.store = AttrStore::MetadataLibrary;
    header_.insertAttribute(std::move(a));
    changed_ = true;
    return S_OK;
}

HRESULT HeaderInfo::DeleteAttribute(uint16_t stream, const char16_t* name) {
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    const std::u16string_view key(name);
    if (stream == 0 && (key == kDuration || key == kBitrate)) {
        return NS_E_ATTRIBUTE_READ_ONLY;
    }
    // Matches in every store are removed together. Attributes after them move to lower indices, so
    // indices a caller noted earlier no longer hold.
    const size_t removed = std::erase_if(header_.attributes(), [&](const AsfAttribute& a) {
        return a.stream == stream && a.name == key;
    });
    if (removed == 0) {
        return E_NOT_FOUND;
    }
    changed_ = true;
    return S_OK;
}
