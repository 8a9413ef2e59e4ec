/*
 * Moves header attributes between a Windows Media file and a WmTagRecord. readWrite opens a header
 * session on the record's path, runs one operation on its HeaderInfo and hands the status to the
 * session's finish, together with whether the operation was something other than a read. Names and
 * values travel as two parallel lists of zero-terminated UTF-16 texts, so entry i of one belongs
 * to entry i of the other and both must be walked in step. A read allocates its lists with calloc,
 * even when it fails later on, and release must free them.
 */
#include "formats/wma/wm_tags.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/wma/wide_text_list.h"
#include "formats/wma/wm_header_session.h"
#include "formats/wma/wm_pictures.h"
#include "platform/wmsdk/byte_reader.h"

namespace {

// The lengths passed to the SDK are 16-bit, so 65535 is the largest buffer that can be announced
// to it.
constexpr uint16_t kNameBuffer = 65535;   // units
constexpr uint16_t kValueBuffer = 65535;  // bytes
// A DWORD reports a length of 4 bytes, yet its text can take ten digits, and a QWORD's can take
// twenty.
constexpr uint32_t kNumberExtra = 50;     // extra list room for a number's digits

// Leading decimal digits, value × 10 + digit, up to the first other unit.
uint32_t leadingNumber(const char16_t* text, size_t units) {
    // "7/12" gives 7, and an empty text or "A1" gives 0. The arithmetic is modulo 2^32, so callers
    // that need a range check have to make it first, as write does with fitsAttribute.
    uint32_t value = 0;
    for (size_t i = 0; i < units && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - u'0');
    }
    return value;
}

// UTF-16 little-endian bytes, including a terminating zero unit: the loop runs one step past the
// text to add it. "Hi" becomes 48 00 69 00 00 00, and an empty text still gives two zero bytes.
std::vector<uint8_t> stringBytes(const char16_t* text, size_t units) {
    std::vector<uint8_t> bytes;
    bytes.reserve((units + 1) * 2);
    for (size_t i = 0; i <= units; ++i) {
        const char16_t unit = i < units ? text[i] : 0;
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// Low byte first whatever the host's byte order: 258 becomes 02 01 00 00.
std::vector<uint8_t> dword(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// The types whose reported length is that of a binary form and so says nothing about the length of
// their text. measureAttributes adds kNumberExtra for them.
bool counted(AttrType type) {
    return type == AttrType::Dword || type == AttrType::Binary || type == AttrType::Bool ||
           type == AttrType::Qword || type == AttrType::Word;
}

// The text a read hands out for a value.
std::u16string textForm(AttrType type, const uint8_t* value, uint16_t length) {
    switch (type) {
        case AttrType::Dword:
        case AttrType::Word:
        case AttrType::Qword: {
            // Decimal digits are plain ASCII, so widening them one by one gives correct UTF-16.
            const std::string digits = std::to_string(littleEndianValue(value, length));
            return std::u16string(digits.begin(), digits.end());
        }
        case AttrType::Bool:
            return length > 0 && value[0] != 0 ? u"true" : u"false";
        case AttrType::String:
            return utf16LeText(value, length);
        default:
            return u"";
    }
}

// The attributes that hold a number. A write gives them a whole number from
// 0 to 4294967295 as decimal digits, or an empty text.
constexpr std::u16string_view kNumberAttributes[] = {u"WM/TrackNumber", u"WM/Track", u"WM/GenreID",
                                                     u"WM/SharedUserRating", u"WM/BeatsPerMinute"};

// Folds ASCII letters only, which is enough for the names in kNumberAttributes and does not depend
// on the locale.
bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// False for a number attribute given a text that is not such a number.
bool fitsAttribute(std::u16string_view name, std::u16string_view text) {
    // The name is matched without regard to case, so "wm/genreid" falls under the same check as
    // "WM/GenreID".
    const bool number =
        std::any_of(std::begin(kNumberAttributes), std::end(kNumberAttributes),
                    [&](std::u16string_view n) { return sameNameIgnoringCase(n, name); });
    if (!number || text.empty()) {
        return true;
    }
    uint64_t value = 0;
    for (const char16_t c : text) {
        // Testing the value before it is multiplied keeps it below 42949672960, so the 64-bit sum
        // cannot overflow however long the text is. The last digit can still push it over the
        // limit, which the final comparison catches: "4294967296" leaves the loop and is refused
        // there. "7/12" is refused at the slash.
        if (c < u'0' || c > u'9' || value > UINT32_MAX) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    return value <= UINT32_MAX;
}

// The bytes the name and value lists of the first count attributes take.
void measureAttributes(HeaderInfo& info, uint16_t count, size_t* nameBytes, size_t* valueBytes) {
    *nameBytes = 0;
    *valueBytes = 0;
    // The room for an entry is generous: a DWORD value counts 2 * (4 + 4 + 50) = 116 bytes, or 58
    // units, for at most ten digits and a terminator.
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t stream = 0;
        uint16_t nameLength = 0;
        uint16_t valueLength = 0;
        AttrType type = AttrType::String;
        const HRESULT status = info.GetAttributeByIndex(i, &stream, nullptr, &nameLength, &type,
                                                        nullptr, &valueLength);
        // No buffers are passed, so a "too small" status is an acceptable answer to a question
        // about lengths. Another failure ends the count at this index.
        if (failed(status) && status != NS_E_SDK_BUFFERTOOSMALL) {
            break;
        }
        *nameBytes += 2 * (size_t{nameLength} + 4);
        *valueBytes += 2 * (size_t{valueLength} + 4 + (counted(type) ? kNumberExtra : 0));
    }
}

// The record's names and values: the attributes but binary ones, values as
// text. E_OUTOFMEMORY when the lists cannot be allocated.
HRESULT listAttributes(HeaderInfo& info, uint16_t count, WmTagRecord* record) {
    size_t nameBytes = 0;
    size_t valueBytes = 0;
    measureAttributes(info, count, &nameBytes, &valueBytes);
    // At least one byte is requested because calloc may return null for a size of zero, which
    // would look like a failed allocation. The C allocator is required, since release uses free.
    record->names = static_cast<char16_t*>(std::calloc(nameBytes > 0 ? nameBytes : 1, 1));
    record->values = static_cast<char16_t*>(std::calloc(valueBytes > 0 ? valueBytes : 1, 1));
    // If just one of the two allocations succeeded, its pointer stays in the record for release to
    // free.
    if (record->names == nullptr || record->values == nullptr) {
        return E_OUTOFMEMORY;
    }
    WideTextList names(record->names, nameBytes / 2);
    WideTextList values(record->values, valueBytes / 2);
    std::vector<char16_t> name(kNameBuffer);
    std::vector<uint8_t> value(kValueBuffer);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t stream = 0;
        // Both lengths are in-out arguments, so they must be set back to the full buffer size for
        // every attribute.
        uint16_t nameLength = kNameBuffer;
        uint16_t valueLength = kValueBuffer;
        AttrType type = AttrType::String;
        const HRESULT status = info.GetAttributeByIndex(i, &stream, name.data(), &nameLength, &type,
                                                        value.data(), &valueLength);
        // A value too long for any buffer is left out, as if binary, and the
        // pass goes on.
        if (status == NS_E_SDK_BUFFERTOOSMALL) {
            continue;
        }
        if (failed(status)) {
            break;
        }
        if (type == AttrType::Binary) {
            continue;
        }
        // The buffer still holds the previous attribute's bytes. With eight of them cleared and a
        // length of 8 passed below, an empty number reads as "0" and an empty BOOL as "false".
        if (valueLength == 0) {
            std::memset(value.data(), 0, 8);
        }
        // Name and value are appended in the same step, after all the skips, which keeps the two
        // lists aligned. The name ends at its first zero unit; the returned length is not used.
        names.append(std::u16string_view(name.data()));
        values.append(textForm(type, value.data(), valueLength > 0 ? valueLength : 8));
    }
    return S_OK;
}

// The record's duration and bit rate from the "Duration" and "Bitrate"
// attributes, which every file has.
HRESULT readLengthAndRate(HeaderInfo& info, WmTagRecord* record) {
    uint16_t stream = 0;
    AttrType type;
    uint8_t number[8] = {};
    uint16_t length = 8;
    HRESULT status = info.GetAttributeByName(&stream, u"Duration", &type, number, &length);
    if (failed(status)) {
        return status;
    }
    // The duration is in units of 100 nanoseconds: 10000000 stands for one second.
    record->duration = littleEndianValue(number, 8);
    // The buffer is shared by both attributes, so the duration's bytes are wiped before the
    // smaller bit rate is fetched into it.
    std::memset(number, 0, sizeof number);
    length = 4;
    status = info.GetAttributeByName(&stream, u"Bitrate", &type, number, &length);
    if (failed(status)) {
        return status;
    }
    record->bitrate = static_cast<uint32_t>(littleEndianValue(number, 4));
    return S_OK;
}

// The record's picture count and the list of the pictures' descriptions.
HRESULT listPictureDescriptions(HeaderInfo& info, WmTagRecord* record) {
    uint16_t stream = 0;
    AttrType type;
    uint8_t number[4] = {};
    uint16_t length = 4;
    const std::u16string counter = WmPictures::counterName();
    // A missing counter means a file without pictures and is not an error.
    record->pictureCount =
        succeeded(info.GetAttributeByName(&stream, counter.c_str(), &type, number, &length))
            ? static_cast<uint32_t>(littleEndianValue(number, 4))
            : 0;
    std::vector<uint8_t> value(kValueBuffer);
    std::vector<std::u16string> texts;
    size_t listBytes = 0;
    for (uint32_t j = 0; j < record->pictureCount; ++j) {
        const std::u16string key = WmPictures::descriptionName(j);
        // The previous call has overwritten the length, so the full size is announced again.
        length = kValueBuffer;
        const HRESULT status =
            info.GetAttributeByName(&stream, key.c_str(), &type, value.data(), &length);
        // A counted picture whose description cannot be fetched fails the whole read.
        if (failed(status)) {
            return status;
        }
        // A value with nothing after its header still adds an empty text, so that the position in
        // the list stays equal to the picture's index.
        texts.push_back(length > WmPictures::kDescriptionHeader
                            ? utf16LeText(value.data() + WmPictures::kDescriptionHeader,
                                          length - WmPictures::kDescriptionHeader)
                            : std::u16string());
        // The length covers the header as well as the text, and the four extra bytes leave room
        // for the terminator even when the value is empty.
        listBytes += size_t{length} + 4;
    }
    if (texts.empty()) {
        return S_OK;
    }
    record->pictureDescriptions = static_cast<char16_t*>(std::calloc(listBytes, 1));
    if (record->pictureDescriptions == nullptr) {
        return E_OUTOFMEMORY;
    }
    WideTextList list(record->pictureDescriptions, listBytes / 2);
    for (const std::u16string& text : texts) {
        list.append(text);
    }
    return S_OK;
}

// Returns the text at the cursor and moves the caller's cursor past its terminator: over "ab",
// zero, "c", zero the first call returns "ab" and advances three units. It has no end check, so
// the caller must bound its calls by the number of entries.
const char16_t* nextEntry(const char16_t*& cursor) {
    const char16_t* entry = cursor;
    cursor += std::char_traits<char16_t>::length(entry) + 1;
    return entry;
}

}  // namespace

int32_t WmTags::readWrite(WmTagRecord* record, const WmFormatProbe& probe) {
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    // The probe's result is not examined; the read follows either way. Setting the operation to 0
    // selects the read below and makes finish see a read, and the caller finds the changed value
    // in the record.
    if (record->operation == 3) {
        probe.run(record->path, &record->sampleRate, &record->channels);
        record->operation = 0;
    }
    WmHeaderSession session(record->path);
    HRESULT status = session.status();
    if (succeeded(status)) {
        switch (record->operation) {
            case 0:
                status = read(session.info(), record);
                break;
            case 1:
                status = write(session.info(), record);
                break;
            case 2:
                status = clear(session.info());
                break;
            default:
                status = S_FALSE;
                break;
        }
    }
    // Reached on every path once the session exists, also when opening it failed, so the final
    // status is finish's to give.
    return session.finish(record->operation != 0, status);
}

void WmTags::release(WmTagRecord* record) {
    if (record == nullptr) {
        return;
    }
    // Freeing null does nothing, so a partly filled record is fine, provided its pointers started
    // as null. Nulling them afterwards makes a second release harmless.
    std::free(record->names);
    std::free(record->values);
    std::free(record->pictureDescriptions);
    record->names = nullptr;
    record->values = nullptr;
    record->pictureDescriptions = nullptr;
}

HRESULT WmTags::read(HeaderInfo& info, WmTagRecord* record) {
    uint16_t count = 0;
    HRESULT status = info.GetAttributeCount(0, &count);
    record->attributeCount = count;
    if (failed(status)) {
        return status;
    }
    // Success without attributes leaves the lists, the numbers, the duration and the picture
    // fields as the caller set them, so the caller should start from a zeroed record.
    if (count == 0) {
        return S_OK;
    }
    status = listAttributes(info, count, record);
    if (failed(status)) {
        return status;
    }
    record->trackNumber = numberAttribute(info, u"WM/TrackNumber", 0, 0);
    // A genre that is missing, cannot be fetched or has another type gives -1 in each case,
    // whereas the track number above gives -1 only when missing and 0 in the other two.
    record->genreId = numberAttribute(info, u"WM/GenreID", 0xFFFFFFFFu, -1);
    status = readLengthAndRate(info, record);
    if (failed(status)) {
        return status;
    }
    return listPictureDescriptions(info, record);
}

int32_t WmTags::numberAttribute(HeaderInfo& info, const char16_t* name, uint32_t fallback,
                                int32_t other) {
    uint16_t stream = 0;
    AttrType type = AttrType::String;
    uint16_t length = 0;
    // The first call passes no buffer and only learns the type and length; the second, in the
    // branch for that type, fetches the value.
    if (failed(info.GetAttributeByName(&stream, name, &type, nullptr, &length))) {
        return -1;
    }
    switch (type) {
        case AttrType::Dword:
        case AttrType::Qword:
        case AttrType::Word: {
            uint8_t field[8] = {};
            // Goes in as the room available and comes back as the value's own size, which decides
            // how many bytes are widened.
            uint16_t size = sizeof field;
            if (failed(info.GetAttributeByName(&stream, name, &type, field, &size))) {
                return static_cast<int32_t>(fallback);
            }
            // The value widened from its own size: a WORD keeps no high bits
            // of the fallback.
            return static_cast<int32_t>(static_cast<uint32_t>(littleEndianValue(field, size)));
        }
        case AttrType::String: {
            std::vector<uint8_t> bytes(length);
            uint16_t size = length;
            // An empty or unfetchable string counts as 0, not as the fallback, which serves the
            // numeric types alone.
            if (length == 0 ||
                failed(info.GetAttributeByName(&stream, name, &type, bytes.data(), &size))) {
                return 0;
            }
            const std::u16string text = utf16LeText(bytes.data(), size);
            return static_cast<int32_t>(leadingNumber(text.data(), text.size()));
        }
        default:
            return other;
    }
}

void WmTags::setTrackNumber(HeaderInfo& info, const char16_t* text) {
    if (text == nullptr || text[0] == 0) {
        return;
    }
    // "7/12" stores 7 in "WM/TrackNumber" and 6 in "WM/Track", which counts from zero.
    const uint32_t number = leadingNumber(text, std::char_traits<char16_t>::length(text));
    const std::vector<uint8_t> value = dword(number);
    if (succeeded(info.SetAttribute(0, u"WM/TrackNumber", AttrType::Dword, value.data(), 4))) {
        const std::vector<uint8_t> track = dword(number - 1);
        info.SetAttribute(0, u"WM/Track", AttrType::Dword, track.data(), 4);
    }
}

HRESULT WmTags::write(HeaderInfo& info, WmTagRecord* record) {
    // Null lists are accepted with a count of zero; such a write sets just the record's track
    // number, if it has one.
    if (record->attributeCount > 0 && (record->names == nullptr || record->values == nullptr)) {
        return E_INVALIDARG;
    }
    // Checked before anything is set, so that a refusal changes nothing.
    const char16_t* names = record->names;
    const char16_t* values = record->values;
    for (uint32_t i = 0; i < record->attributeCount; ++i) {
        const char16_t* name = nextEntry(names);
        if (!fitsAttribute(name, nextEntry(values))) {
            return SX_E_NOT_A_NUMBER;
        }
    }
    // Takes the result of each string attribute in turn and is what write returns. The results of
    // setting the track number do not enter it.
    HRESULT remembered = S_OK;
    names = record->names;
    values = record->values;
    for (uint32_t i = 0; i < record->attributeCount; ++i) {
        const char16_t* name = nextEntry(names);
        const char16_t* value = nextEntry(values);
        // The track number is stored as a DWORD along with "WM/Track", not as a string like the
        // rest. An empty text leaves the stored number alone.
        if (std::u16string_view(name) == u"WM/TrackNumber") {
            setTrackNumber(info, value);
            continue;
        }
        const size_t units = std::char_traits<char16_t>::length(value);
        const std::vector<uint8_t> bytes = stringBytes(value, units);
        // The byte count, terminator included, is capped at 65535, the most that the 16-bit
        // lengths of a later read can express.
        const uint32_t length = static_cast<uint32_t>(bytes.size() > 65535 ? 65535 : bytes.size());
        remembered = info.SetAttribute(0, name, AttrType::String, bytes.data(), length);
    }
    // Applied after the lists, so the record's own number wins over a "WM/TrackNumber" entry. -1
    // stands for no number, the same value a read gives for a missing one.
    if (record->trackNumber != -1) {
        const uint32_t number = static_cast<uint32_t>(record->trackNumber);
        const std::vector<uint8_t> value = dword(number);
        if (succeeded(info.SetAttribute(0, u"WM/TrackNumber", AttrType::Dword, value.data(), 4))) {
            const std::vector<uint8_t> track = dword(number - 1);
            info.SetAttribute(0, u"WM/Track", AttrType::Dword, track.data(), 4);
        }
    }
    return remembered;
}

HRESULT WmTags::clear(HeaderInfo& info) {
    uint16_t count = 0;
    HRESULT status = info.GetAttributeCount(0, &count);
    if (failed(status)) {
        return status;
    }
    HRESULT last = S_OK;
    std::vector<char16_t> name(kNameBuffer);
    const uint8_t zeros[4] = {};
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t stream = 0;
        uint16_t nameLength = kNameBuffer;
        uint16_t valueLength = 0;
        AttrType type = AttrType::String;
        // Only the name and type are needed to overwrite the attribute, so no value buffer is
        // passed.
        status = info.GetAttributeByIndex(i, &stream, name.data(), &nameLength, &type, nullptr,
                                          &valueLength);
        if (failed(status)) {
            return status;
        }
        // The attribute is overwritten under its own name and type with four zero bytes, which is
        // 0 for a DWORD and an empty text for a string.
        last = info.SetAttribute(0, name.data(), type, zeros, sizeof zeros);
        // When zeros are refused in the attribute's present type, the track number is set once
        // more as a DWORD.
        if (failed(last) && std::u16string_view(name.data()) == u"WM/TrackNumber") {
            setTrackNumber(info, u"0");
        }
    }
    return last;
}
