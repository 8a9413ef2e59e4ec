#include "platform/wmsdk/asf_header.h"

#include <algorithm>

#include "platform/wmsdk/byte_reader.h"
#include "platform/wmsdk/byte_writer.h"

namespace {

constexpr size_t kObjectHeader = 24;
constexpr size_t kHeaderFixed = 30;         // GUID, size, child count, two reserved bytes
// One GUID, six 64-bit and four 32-bit fields: 16 + 48 + 16 = 80.
constexpr size_t kFilePropertiesBody = 80;  // fields up to the maximum bit rate
// Counted from the start of the whole object: 24 for its header and 16 for the file id, so 40.
// renderObject() patches the file size there.
constexpr size_t kFileSizeOffset = kObjectHeader + 16;
// Names longer than this do not fit a 16-bit byte length with their NUL.
constexpr size_t kMaxNameUnits = 32766;

// The order is that of the lengths and texts inside the object, so an index here is also the slot
// used to parse, insert and render.
const char16_t* const kDescriptionNames[5] = {u"Title", u"Author", u"Copyright", u"Description",
                                              u"Rating"};

// The sort key of attributes_. It takes the order of the AttrStore enumerators as the group order,
// so moving an enumerator moves its group.
int storeRank(AttrStore store) {
    return static_cast<int>(store);
}

// With its NUL, a name of 32766 units takes 32767 × 2 = 65534 bytes. One unit more would take
// 65536, which wraps to 0 in the 16-bit length renderAttributes() writes.
std::u16string cutName(std::u16string name) {
    if (name.size() > kMaxNameUnits) {
        name.resize(kMaxNameUnits);
    }
    return name;
}

// Starts an object: GUID and a size field to patch; returns the size field's offset.
size_t beginObject(ByteWriter& w, const AsfGuid& guid) {
    // The offset is the buffer's current end, so objects can be appended to a buffer or nested in
    // an open object.
    const size_t start = w.size();
    w.guid(guid);
    w.u64(0);
    return start;
}

// Call it once the whole body is written, nested objects included: the size is all that was added
// since start. A 10-byte body gives 34.
void endObject(ByteWriter& w, size_t start) {
    w.patchU64(start + 16, w.size() - start);
}

// Gives 24 + 80 = 104 bytes, with the fields in the order parseFileProperties() reads them.
std::vector<uint8_t> filePropertiesObject(const AsfFileProperties& p) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    const size_t start = beginObject(w, asfguid::kFileProperties);
    w.guid(p.fileId);
    w.u64(p.fileSize);
    w.u64(p.creationTime);
    w.u64(p.dataPackets);
    w.u64(p.playDuration);
    w.u64(p.sendDuration);
    w.u64(p.preroll);
    w.u32(p.flags);
    w.u32(p.minPacketSize);
    w.u32(p.maxPacketSize);
    w.u32(p.maxBitrate);
    endObject(w, start);
    return out;
}

}  // namespace

// Each entry of objects must be a whole object with its own GUID and size, since the final parse()
// refuses the header otherwise.
HRESULT AsfHeader::create(const AsfFileProperties& properties,
                          const std::vector<std::vector<uint8_t>>& objects, AsfHeader* out) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    const size_t start = beginObject(w, asfguid::kHeader);
    // The four are File Properties, Header Extension and the two description objects written
    // below. Adding another means raising this number, or parse() fails because the children no
    // longer match the count.
    w.u32(static_cast<uint32_t>(objects.size() + 4));
    // The reserved bytes go straight into the vector the writer appends to, so both ways of
    // writing can be mixed.
    bytes.push_back(1);
    bytes.push_back(2);
    w.bytes(filePropertiesObject(properties));
    for (const std::vector<uint8_t>& object : objects) {
        w.bytes(object);
    }
    const size_t extension = beginObject(w, asfguid::kHeaderExtension);
    w.guid(asfguid::kHeaderExtensionReserved);
    w.u16(6);
    // The extension's data size: zero, as it has no children yet.
    w.u32(0);
    endObject(w, extension);
    const size_t description = beginObject(w, asfguid::kContentDescription);
    // Five 16-bit text lengths of zero, with no text after them.
    w.zeros(10);
    endObject(w, description);
    const size_t extended = beginObject(w, asfguid::kExtendedContentDescription);
    w.u16(0);
    endObject(w, extended);
    endObject(w, start);
    return parse(bytes.data(), bytes.size(), out);
}

// For audio the type-specific data is rebuilt from the format fields and s.typeSpecific is
// ignored; for other streams it is copied as it is.
std::vector<uint8_t> AsfHeader::streamObject(const AsfStream& s) {
    std::vector<uint8_t> typeSpecific = s.typeSpecific;
    if (s.audio) {
        typeSpecific.clear();
        ByteWriter f(typeSpecific);
        f.u16(s.formatTag);
        f.u16(s.channels);
        f.u32(s.sampleRate);
        f.u32(s.avgBytesPerSec);
        f.u16(s.blockAlign);
        f.u16(s.bitsPerSample);
        // Written even when it is zero, so the format takes 18 bytes plus the extra ones.
        f.u16(static_cast<uint16_t>(s.formatExtra.size()));
        f.bytes(s.formatExtra);
    }
    std::vector<uint8_t> out;
    ByteWriter w(out);
    const size_t start = beginObject(w, asfguid::kStreamProperties);
    w.guid(s.type);
    w.guid(s.errorCorrectionType);
    w.u64(s.timeOffset);
    w.u32(static_cast<uint32_t>(typeSpecific.size()));
    w.u32(static_cast<uint32_t>(s.errorCorrection.size()));
    // The low seven bits hold the stream number and the top bit the encryption flag: stream 1,
    // encrypted, gives 0x8001.
    w.u16(static_cast<uint16_t>((s.number & 0x7F) | (s.encrypted ? 0x8000 : 0)));
    w.u32(0);
    w.bytes(typeSpecific);
    w.bytes(s.errorCorrection);
    endObject(w, start);
    return out;
}

// Both copies must change together: render() writes the raw object, while duration(), bitrate()
// and callers use the decoded fields. Bytes a read object had beyond the known fields are dropped.
void AsfHeader::setFileProperties(const AsfFileProperties& properties) {
    for (Object& object : top_) {
        if (object.kind == Kind::FileProperties) {
            object.raw = filePropertiesObject(properties);
        }
    }
    fileProperties_ = properties;
}

// Two small reads check the header's start and the Data object behind it before memory for the
// whole header is allocated.
HRESULT AsfHeader::read(FileWrapper& file, AsfHeader* out) {
    if (!file.valid()) {
        return NS_E_FILE_READ;
    }
    const uint64_t fileSize = file.size();
    uint8_t fixed[kHeaderFixed];
    if (fileSize < kHeaderFixed) {
        return NS_E_INVALID_DATA;
    }
    if (file.readAt(0, fixed, kHeaderFixed) != kHeaderFixed) {
        return NS_E_FILE_READ;
    }
    ByteReader r(fixed, sizeof fixed);
    const AsfGuid guid = r.guid();
    const uint64_t size = r.u64();
    // The order matters: size is compared with fileSize before the subtraction, which would wrap
    // otherwise. The kMaxSize limit also bounds the allocation and keeps the 32-bit read length
    // below exact.
    if (!(guid == asfguid::kHeader) || size < kHeaderFixed || size > kMaxSize || size > fileSize ||
        fileSize - size < kDataObjectHeader) {
        return NS_E_INVALID_DATA;
    }
    uint8_t data[kDataObjectHeader];
    if (file.readAt(size, data, sizeof data) != sizeof data) {
        return NS_E_FILE_READ;
    }
    // Only the GUID is compared; the Data object's own size is not looked at.
    if (!(AsfGuid::from(data) == asfguid::kData)) {
        return NS_E_INVALID_DATA;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.readAt(0, bytes.data(), static_cast<uint32_t>(size)) != size) {
        return NS_E_FILE_READ;
    }
    return parse(bytes.data(), bytes.size(), out);
}

// Everything is built in a local header and moved to *out at the end, so a failure leaves *out as
// it was.
HRESULT AsfHeader::parse(const uint8_t* data, size_t size, AsfHeader* out) {
    if (data == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    ByteReader r(data, size);
    const AsfGuid guid = r.guid();
    const uint64_t declared = r.u64();
    const uint32_t count = r.u32();
    const uint8_t first = r.u8();
    const uint8_t second = r.u8();
    // Surplus bytes are refused as well as missing ones. Once the fixed fields have been read,
    // size is at least 30 and the subtraction below cannot wrap.
    if (!r.ok() || !(guid == asfguid::kHeader) || declared != size) {
        return NS_E_INVALID_DATA;
    }
    AsfHeader header;
    header.size_ = size;
    header.reserved_[0] = first;
    header.reserved_[1] = second;
    const HRESULT status =
        header.parseChildren(data + kHeaderFixed, size - kHeaderFixed, count, false);
    if (failed(status)) {
        return status;
    }
    // File Properties is required, since duration() and the last fallback of bitrate() take their
    // values from it.
    if (!header.fileSeen_) {
        return NS_E_INVALID_DATA;
    }
    // Objects come in any order in a file; the attributes are kept by store.
    std::stable_sort(header.attributes_.begin(), header.attributes_.end(),
                     [](const AsfAttribute& a, const AsfAttribute& b) {
                         return storeRank(a.store) < storeRank(b.store);
                     });
    *out = std::move(header);
    return S_OK;
}

// Header children are counted, while extension children run until the bytes end and the caller
// passes a count of 0. Both walks must end exactly at the last byte.
HRESULT AsfHeader::parseChildren(const uint8_t* data, size_t size, uint32_t count, bool extension) {
    // A count that cannot fit the bytes is refused before any loop runs.
    if (count > size / kObjectHeader) {
        return NS_E_INVALID_DATA;
    }
    ByteReader r(data, size);
    for (uint32_t i = 0; extension ? r.remaining() > 0 : i < count; ++i) {
        const AsfGuid guid = r.guid();
        const uint64_t objectSize = r.u64();
        // The check against 24 comes first so that the subtraction cannot wrap. The reader is
        // already past the object's header: an object of 34 bytes needs 10 more to remain.
        if (!r.ok() || objectSize < kObjectHeader || objectSize - kObjectHeader > r.remaining()) {
            return NS_E_INVALID_DATA;
        }
        // Stepping back over the header gives the whole object, so this must come before the skip.
        // The skip moves by the declared size, however much of the body parseObject() reads.
        const uint8_t* start = r.current() - kObjectHeader;
        r.skip(static_cast<size_t>(objectSize - kObjectHeader));
        const HRESULT status = parseObject(guid, start, static_cast<size_t>(objectSize), extension);
        if (failed(status)) {
            return status;
        }
    }
    // The children must fill the header exactly.
    return r.remaining() == 0 ? S_OK : NS_E_INVALID_DATA;
}

// Parsing uses this to decode just the first object of a kind; rendering uses it to learn whether
// an object must be added for attributes that have none.
bool AsfHeader::has(Kind kind, bool extension) const {
    const std::vector<Object>& list = extension ? extension_ : top_;
    return std::any_of(list.begin(), list.end(),
                       [kind](const Object& object) { return object.kind == kind; });
}

// Picks the kind that decides how the object is rendered later. A repeat of an object decoded once
// stays Raw: its bytes are kept, but its contents do not reach the model. Unknown objects are kept
// the same way.
HRESULT AsfHeader::parseObject(const AsfGuid& guid, const uint8_t* data, size_t size,
                               bool extension) {
    const uint8_t* body = data + kObjectHeader;
    const size_t bodySize = size - kObjectHeader;
    std::vector<Object>& list = extension ? extension_ : top_;
    Kind kind = Kind::Raw;
    HRESULT status = S_OK;
    if (guid == asfguid::kPadding) {
        kind = Kind::Padding;
    } else if (extension) {
        if (guid == asfguid::kMetadata && !has(Kind::Metadata, true)) {
            kind = Kind::Metadata;
            status = parseMetadata(body, bodySize, AttrStore::Metadata);
        } else if (guid == asfguid::kMetadataLibrary && !has(Kind::MetadataLibrary, true)) {
            kind = Kind::MetadataLibrary;
            status = parseMetadata(body, bodySize, AttrStore::MetadataLibrary);
        }
    } else if (guid == asfguid::kFileProperties && !fileSeen_) {
        kind = Kind::FileProperties;
        status = parseFileProperties(body, bodySize);
    } else if (guid == asfguid::kContentDescription && !has(Kind::ContentDescription, false)) {
        kind = Kind::ContentDescription;
        status = parseContentDescription(body, bodySize);
    } else if (guid == asfguid::kExtendedContentDescription && !has(Kind::ExtendedContent, false)) {
        kind = Kind::ExtendedContent;
        status = parseExtendedContent(body, bodySize);
    } else if (guid == asfguid::kHeaderExtension && !has(Kind::HeaderExtension, false)) {
        kind = Kind::HeaderExtension;
        status = parseExtension(body, bodySize);
    } else if (guid == asfguid::kStreamProperties) {
        // Streams and bit rates are decoded for callers, but the kind stays Raw, so they are
        // rendered from their own bytes. Unlike the other decoded objects, each Stream Properties
        // object is parsed, as a file may have several.
        status = parseStream(body, bodySize);
    } else if (guid == asfguid::kStreamBitrateProperties && !bitratesSeen_) {
        status = parseBitrates(body, bodySize);
    }
    if (failed(status)) {
        return status;
    }
    Object object{kind, {}};
    // The other kinds are rebuilt from attributes_ or extension_ or, for padding, written anew, so
    // their bytes are not kept.
    if (kind == Kind::Raw || kind == Kind::FileProperties) {
        object.raw.assign(data, data + size);
    }
    list.push_back(std::move(object));
    return S_OK;
}

// Fills fileProperties_ before the check, which is harmless to the caller because parse() drops
// the whole header on failure. A longer body is accepted, and its extra bytes stay in the raw
// copy.
HRESULT AsfHeader::parseFileProperties(const uint8_t* body, size_t size) {
    ByteReader r(body, size);
    AsfFileProperties& p = fileProperties_;
    p.fileId = r.guid();
    p.fileSize = r.u64();
    p.creationTime = r.u64();
    p.dataPackets = r.u64();
    p.playDuration = r.u64();
    p.sendDuration = r.u64();
    p.preroll = r.u64();
    p.flags = r.u32();
    p.minPacketSize = r.u32();
    p.maxPacketSize = r.u32();
    p.maxBitrate = r.u32();
    if (!r.ok() || size < kFilePropertiesBody) {
        return NS_E_INVALID_DATA;
    }
    fileSeen_ = true;
    return S_OK;
}

HRESULT AsfHeader::parseStream(const uint8_t* body, size_t size) {
    ByteReader r(body, size);
    AsfStream s;
    s.type = r.guid();
    s.errorCorrectionType = r.guid();
    s.timeOffset = r.u64();
    const uint32_t typeLength = r.u32();
    const uint32_t errorLength = r.u32();
    const uint16_t flags = r.u16();
    r.u32();  // reserved
    const uint8_t* typeData = r.take(typeLength);
    const uint8_t* errorData = r.take(errorLength);
    // Both lengths come from the file, so the two pointers are used only after the reader confirms
    // that both blocks lie within the body.
    if (!r.ok()) {
        return NS_E_INVALID_DATA;
    }
    s.number = flags & 0x7F;
    s.encrypted = (flags & 0x8000) != 0;
    s.typeSpecific.assign(typeData, typeData + typeLength);
    s.errorCorrection.assign(errorData, errorData + errorLength);
    // A second reader limited to the type-specific data keeps the format fields from running into
    // the error correction data. typeSpecific still holds the same bytes unsplit.
    if (s.type == asfguid::kAudioMedia) {
        ByteReader w(typeData, typeLength);
        s.formatTag = w.u16();
        s.channels = w.u16();
        s.sampleRate = w.u32();
        s.avgBytesPerSec = w.u32();
        s.blockAlign = w.u16();
        s.bitsPerSample = w.u16();
        if (!w.ok()) {
            return NS_E_INVALID_DATA;
        }
        // cbSize and its bytes are optional in a 16-byte format.
        if (w.remaining() >= 2) {
            const uint16_t extra = w.u16();
            const uint8_t* extraData = w.take(extra);
            if (extraData == nullptr) {
                return NS_E_INVALID_DATA;
            }
            s.formatExtra.assign(extraData, extraData + extra);
        }
        s.audio = true;
    }
    streams_.push_back(std::move(s));
    return S_OK;
}

// Adds up the rates of all entries. At most 65535 entries of 32 bits each cannot overflow the
// 64-bit total. bitratesSeen_ is kept apart from the total so that a sum of 0 still counts as
// present.
HRESULT AsfHeader::parseBitrates(const uint8_t* body, size_t size) {
    ByteReader r(body, size);
    const uint16_t count = r.u16();
    uint64_t total = 0;
    for (uint16_t i = 0; i < count && r.ok(); ++i) {
        r.u16();  // flags with the stream number
        total += r.u32();
    }
    if (!r.ok()) {
        return NS_E_INVALID_DATA;
    }
    bitratesSeen_ = true;
    bitrateTotal_ = total;
    return S_OK;
}

// The five lengths come first and the texts follow in the same order. An empty text makes no
// attribute, and rendering writes a length of 0 for it again.
HRESULT AsfHeader::parseContentDescription(const uint8_t* body, size_t size) {
    ByteReader r(body, size);
    uint16_t lengths[5];
    for (uint16_t& length : lengths) {
        length = r.u16();
    }
    for (int i = 0; i < 5; ++i) {
        const uint8_t* text = r.take(lengths[i]);
        if (text == nullptr) {
            return NS_E_INVALID_DATA;
        }
        if (lengths[i] == 0) {
            continue;
        }
        AsfAttribute a;
        a.name = kDescriptionNames[i];
        a.type = AttrType::String;
        a.store = AttrStore::ContentDescription;
        AsfAttribute::normalize(AttrType::String, text, lengths[i], &a.value);
        // The normalized text may have gained a NUL; it must still fit.
        if (a.value.size() > 0xFFFF) {
            // 65534 is the largest even byte count a 16-bit length can hold. The last two bytes
            // are cleared so that the cut text still ends in a UTF-16 NUL.
            a.value.resize(0xFFFE);
            a.value[0xFFFC] = 0;
            a.value[0xFFFD] = 0;
        }
        attributes_.push_back(std::move(a));
    }
    return r.ok() ? S_OK : NS_E_INVALID_DATA;
}

HRESULT AsfHeader::parseExtendedContent(const uint8_t* body, size_t size) {
    ByteReader r(body, size);
    const uint16_t count = r.u16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t nameLength = r.u16();
        std::u16string name = r.utf16(nameLength);
        const uint16_t type = r.u16();
        const uint16_t valueLength = r.u16();
        const uint8_t* value = r.take(valueLength);
        // One check after the last read covers the whole record, and nothing is stored from a
        // record that runs past the body.
        if (!r.ok()) {
            return NS_E_INVALID_DATA;
        }
        AsfAttribute a;
        a.name = cutName(std::move(name));
        a.type = static_cast<AttrType>(type);
        a.value = AsfAttribute::fromDisk(a.type, value, valueLength);
        a.store = AttrStore::ExtendedContent;
        attributes_.push_back(std::move(a));
    }
    return S_OK;
}

// Serves both metadata objects, which share one layout. Unlike Extended Content Description, the
// fixed fields all come before the name and the value length has 32 bits.
HRESULT AsfHeader::parseMetadata(const uint8_t* body, size_t size, AttrStore store) {
    ByteReader r(body, size);
    const uint16_t count = r.u16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t language = r.u16();
        const uint16_t stream = r.u16();
        const uint16_t nameLength = r.u16();
        const uint16_t type = r.u16();
        const uint32_t valueLength = r.u32();
        std::u16string name = r.utf16(nameLength);
        const uint8_t* value = r.take(valueLength);
        if (!r.ok()) {
            return NS_E_INVALID_DATA;
        }
        AsfAttribute a;
        a.name = cutName(std::move(name));
        a.type = static_cast<AttrType>(type);
        a.value = AsfAttribute::fromDisk(a.type, value, valueLength);
        a.stream = stream;
        // The language is kept for the library alone; in the Metadata store it becomes 0, and
        // renderAttributes() writes that back.
        a.language = store == AttrStore::MetadataLibrary ? language : 0;
        a.store = store;
        attributes_.push_back(std::move(a));
    }
    return S_OK;
}

// Keeps the 18 fixed bytes so that renderExtension() can repeat them. Extension children are never
// parsed as a further Header Extension, so the recursion stops after one level.
HRESULT AsfHeader::parseExtension(const uint8_t* body, size_t size) {
    ByteReader r(body, size);
    const uint8_t* fixed = r.take(18);
    const uint32_t dataSize = r.u32();
    if (!r.ok() || dataSize != r.remaining()) {
        return NS_E_INVALID_DATA;
    }
    extensionReserved_.assign(fixed, fixed + 18);
    return parseChildren(r.current(), dataSize, 0, true);
}

uint64_t AsfHeader::duration() const {
    const uint64_t preroll = fileProperties_.preroll;
    const uint64_t play = fileProperties_.playDuration;
    // The play duration is divided rather than the preroll multiplied, so a huge preroll cannot
    // overflow; past this check the product is at most play. With a preroll of 3100 ms and a play
    // duration of 50000000, the result is 19000000, or 1.9 seconds.
    if (preroll > play / 10000) {
        return 0;
    }
    return play - preroll * 10000;
}

// Summed in 64 bits and capped at the 32-bit maximum. An audio stream of 16000 bytes a second
// counts as 128000. A bit rate object wins even when its total is 0.
uint32_t AsfHeader::bitrate() const {
    uint64_t total = 0;
    if (bitratesSeen_) {
        total = bitrateTotal_;
    } else {
        for (const AsfStream& s : streams_) {
            if (s.audio) {
                total += uint64_t{s.avgBytesPerSec} * 8;
            }
        }
        if (total == 0) {
            total = fileProperties_.maxBitrate;
        }
    }
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

size_t AsfHeader::insertAttribute(AsfAttribute attribute) {
    // Relies on attributes_ being sorted by store, as parse() leaves it; code that edits the list
    // through attributes() must keep that order. Positions from the new one on shift by one.
    const int rank = storeRank(attribute.store);
    auto at = std::find_if(attributes_.begin(), attributes_.end(),
                           [rank](const AsfAttribute& a) { return storeRank(a.store) > rank; });
    if (attribute.store == AttrStore::ContentDescription) {
        // Keep the five texts in their fixed order.
        auto slot = [](const std::u16string& name) {
            for (int i = 0; i < 5; ++i) {
                if (name == kDescriptionNames[i]) {
                    return i;
                }
            }
            return 5;
        };
        const int mine = slot(attribute.name);
        // Stops at the first later text or at the end of the group. With Title and Description
        // present, Author (slot 1) passes Title (slot 0), stops at Description (slot 3) and gets
        // index 1. An equal name goes after the existing one.
        at = std::find_if(attributes_.begin(), attributes_.end(), [&](const AsfAttribute& a) {
            return a.store != AttrStore::ContentDescription || slot(a.name) > mine;
        });
    }
    // Taken before the insertion, which invalidates the iterator.
    const size_t index = static_cast<size_t>(at - attributes_.begin());
    attributes_.insert(at, std::move(attribute));
    return index;
}

size_t AsfHeader::countIn(AttrStore store) const {
    return static_cast<size_t>(
        std::count_if(attributes_.begin(), attributes_.end(),
                      [store](const AsfAttribute& a) { return a.store == store; }));
}

// Appends one whole object holding the attributes of one store. An empty store still gives a
// well-formed object with no entries, so an object keeps its place after its last tag is removed.
void AsfHeader::renderAttributes(Kind kind, std::vector<uint8_t>& out) const {
    ByteWriter w(out);
    if (kind == Kind::ContentDescription) {
        const size_t start = beginObject(w, asfguid::kContentDescription);
        const AsfAttribute* slots[5] = {};
        for (const AsfAttribute& a : attributes_) {
            if (a.store != AttrStore::ContentDescription) {
                continue;
            }
            for (int i = 0; i < 5; ++i) {
                if (a.name == kDescriptionNames[i]) {
                    // When a name occurs twice, the later attribute takes the slot.
                    slots[i] = &a;
                }
            }
        }
        // All five lengths must precede the first text, hence two passes over the slots.
        for (const AsfAttribute* a : slots) {
            w.u16(a != nullptr ? static_cast<uint16_t>(a->value.size()) : 0);
        }
        for (const AsfAttribute* a : slots) {
            if (a != nullptr) {
                w.bytes(a->value);
            }
        }
        endObject(w, start);
        return;
    }
    const AttrStore store = kind == Kind::ExtendedContent ? AttrStore::ExtendedContent
                            : kind == Kind::Metadata      ? AttrStore::Metadata
                                                          : AttrStore::MetadataLibrary;
    const AsfGuid& guid = kind == Kind::ExtendedContent ? asfguid::kExtendedContentDescription
                          : kind == Kind::Metadata      ? asfguid::kMetadata
                                                        : asfguid::kMetadataLibrary;
    const size_t start = beginObject(w, guid);
    w.u16(static_cast<uint16_t>(countIn(store)));
    for (const AsfAttribute& a : attributes_) {
        if (a.store != store) {
            continue;
        }
        // The length counts the NUL that utf16z() adds: "Title" gives (5 + 1) × 2 = 12 bytes.
        const uint16_t nameBytes = static_cast<uint16_t>((a.name.size() + 1) * 2);
        if (store == AttrStore::ExtendedContent) {
            const std::vector<uint8_t> value = a.diskValue(4);
            w.u16(nameBytes);
            w.utf16z(a.name);
            w.u16(static_cast<uint16_t>(a.type));
            w.u16(static_cast<uint16_t>(value.size()));
            w.bytes(value);
        } else {
            // The name comes after the fixed fields and right before the value here, the order
            // parseMetadata() reads.
            const std::vector<uint8_t> value = a.diskValue(2);
            w.u16(a.language);
            w.u16(a.stream);
            w.u16(nameBytes);
            w.u16(static_cast<uint16_t>(a.type));
            w.u32(static_cast<uint32_t>(value.size()));
            w.utf16z(a.name);
            w.bytes(value);
        }
    }
    endObject(w, start);
}

void AsfHeader::renderExtension(std::vector<uint8_t>& out) const {
    ByteWriter w(out);
    const size_t start = beginObject(w, asfguid::kHeaderExtension);
    // The saved bytes are repeated when the header had an extension; otherwise the same default
    // values as in create() are written.
    if (extensionReserved_.size() == 18) {
        w.bytes(extensionReserved_);
    } else {
        w.guid(asfguid::kHeaderExtensionReserved);
        w.u16(6);
    }
    const size_t sizeField = w.size();
    w.u32(0);
    bool metadata = false;
    bool library = false;
    // Children keep their order, and the two flags record which metadata objects already had a
    // place. Those missing are added after the loop if their store has attributes.
    for (const Object& object : extension_) {
        metadata = metadata || object.kind == Kind::Metadata;
        library = library || object.kind == Kind::MetadataLibrary;
        // The file size of 0 is never used, because parseObject() does not give the FileProperties
        // kind to an extension child.
        renderObject(object, 0, out);
    }
    if (!metadata && countIn(AttrStore::Metadata) > 0) {
        renderAttributes(Kind::Metadata, out);
    }
    if (!library && countIn(AttrStore::MetadataLibrary) > 0) {
        renderAttributes(Kind::MetadataLibrary, out);
    }
    // Counts the bytes after the 4-byte field itself, which is what parseExtension() demands of
    // it.
    w.patchU32(sizeField, static_cast<uint32_t>(w.size() - sizeField - 4));
    endObject(w, start);
}

void AsfHeader::renderObject(const Object& object, uint64_t fileSize,
                             std::vector<uint8_t>& out) const {
    switch (object.kind) {
        case Kind::Raw:
            out.insert(out.end(), object.raw.begin(), object.raw.end());
            break;
        case Kind::FileProperties: {
            const size_t at = out.size();
            out.insert(out.end(), object.raw.begin(), object.raw.end());
            // Patches the copy in out, not the stored object, so the same model can be rendered
            // for different file sizes.
            ByteWriter(out).patchU64(at + kFileSizeOffset, fileSize);
            break;
        }
        case Kind::HeaderExtension:
            renderExtension(out);
            break;
        case Kind::Padding:
            // One Padding object is written last instead.
            break;
        default:
            // The four attribute kinds come here and are written from the current contents of
            // attributes_.
            renderAttributes(object.kind, out);
            break;
    }
}

// Leaves the model unchanged: size() keeps its old value until the caller passes the written size
// to setSize().
std::vector<uint8_t> AsfHeader::render(uint64_t paddingSize, uint64_t fileSize) const {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    const size_t start = beginObject(w, asfguid::kHeader);
    // Room for the child count, which is known only at the end: padding is dropped and missing
    // objects may be added.
    w.u32(0);
    out.push_back(reserved_[0]);
    out.push_back(reserved_[1]);
    uint32_t children = 0;
    for (const Object& object : top_) {
        if (object.kind != Kind::Padding) {
            renderObject(object, fileSize, out);
            ++children;
        }
    }
    // An object the header lacks is added only when its store has attributes; one it has was
    // already written in the loop, even if empty.
    if (!has(Kind::ContentDescription, false) && countIn(AttrStore::ContentDescription) > 0) {
        renderAttributes(Kind::ContentDescription, out);
        ++children;
    }
    if (!has(Kind::ExtendedContent, false) && countIn(AttrStore::ExtendedContent) > 0) {
        renderAttributes(Kind::ExtendedContent, out);
        ++children;
    }
    if (!has(Kind::HeaderExtension, false) &&
        countIn(AttrStore::Metadata) + countIn(AttrStore::MetadataLibrary) > 0) {
        renderExtension(out);
        ++children;
    }
    // Fewer than 24 bytes cannot hold an object header, so no padding is written then. A
    // paddingSize of 4120 gives 4096 zero bytes after the header.
    if (paddingSize >= kObjectHeader) {
        const size_t padding = beginObject(w, asfguid::kPadding);
        w.zeros(static_cast<size_t>(paddingSize - kObjectHeader));
        endObject(w, padding);
        ++children;
    }
    // The count follows the header object's own GUID and size.
    w.patchU32(start + kObjectHeader, children);
    endObject(w, start);
    return out;
}

// Builds the whole header just to measure it, so it costs as much as render(). The file size
// passed does not matter, as its field has a fixed width.
uint64_t AsfHeader::renderedSize() const {
    return render(0, 0).size();
}
