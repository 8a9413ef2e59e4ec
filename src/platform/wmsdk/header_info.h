// The header information interface over an AsfHeader: attributes by index
// and by name, typed values, and changes. Lengths are 16-bit as the callers
// use them: a name length counts UTF-16 units with the terminator, a value
// length counts bytes (BOOL values take 4).
//
// Stream 0 lists the read-only "Duration" (QWORD, play duration less
// preroll, 100 ns) and "Bitrate" (DWORD) first, then the Content Description
// texts present, then the stream-0 entries of the Extended Content
// Description, Metadata and Metadata Library objects in file order. Another
// stream number lists the Metadata and Metadata Library entries of that
// stream.
#pragma once

#include <cstdint>

#include "platform/wmsdk/asf_header.h"
#include "util/hresult.h"

class HeaderInfo {
  public:
    explicit HeaderInfo(AsfHeader& header) : header_(header) {}

    // Number of attributes of the stream (at most 65535).
    HRESULT GetAttributeCount(uint16_t stream, uint16_t* count) const;

    // The attribute at index of *stream. name and value may be null to ask
    // for the lengths only. With a buffer, *nameLength (units) and
    // *valueLength (bytes) give its size on the way in; when one is too small
    // the call copies nothing and returns NS_E_SDK_BUFFERTOOSMALL with both
    // lengths set to what is needed. A value longer than 65535 bytes reports
    // 65535 and never fits a buffer. E_INVALIDARG for an index out of range.
    HRESULT GetAttributeByIndex(uint16_t index, uint16_t* stream, char16_t* name,
                                uint16_t* nameLength, AttrType* type, uint8_t* value,
                                uint16_t* valueLength) const;

    // The first attribute of *stream with this exact name; the buffer rules
    // of GetAttributeByIndex hold. E_NOT_FOUND when there is none.
    HRESULT GetAttributeByName(uint16_t* stream, const char16_t* name, AttrType* type,
                               uint8_t* value, uint16_t* valueLength) const;

    // Sets the first attribute of this name on the stream, or adds one.
    // Numbers are given in 1 to 8 bytes and must fit their type; a GUID in 16;
    // a string is kept with one terminating NUL. Where the value goes: on
    // stream 0 the texts "Title", "Author", "Copyright", "Description" and
    // "Rating" in the Content Description; other values of up to 65535 bytes
    // in the Extended Content Description; larger values and GUIDs in the
    // Metadata Library. An existing attribute stays where it is while its
    // object can hold the new value. NS_E_ATTRIBUTE_READ_ONLY for "Duration"
    // and "Bitrate"; E_INVALIDARG for a bad name, type or value.
    HRESULT SetAttribute(uint16_t stream, const char16_t* name, AttrType type, const uint8_t* value,
                         uint32_t length);

    // Adds one more attribute of this name on the stream beside those it has
    // (a value list); the Metadata Library holds it. The rules of
    // SetAttribute for names and values hold.
    HRESULT AddAttribute(uint16_t stream, const char16_t* name, AttrType type, const uint8_t* value,
                         uint32_t length);
    // Removes every attribute of this name on the stream. E_NOT_FOUND when it
    // has none; NS_E_ATTRIBUTE_READ_ONLY for "Duration" and "Bitrate".
    HRESULT DeleteAttribute(uint16_t stream, const char16_t* name);

    // True after a successful SetAttribute, AddAttribute or DeleteAttribute,
    // until clearChanged.
    bool changed() const { return changed_; }
    void clearChanged() { changed_ = false; }

  private:
    struct Entry {
        const char16_t* name;
        size_t nameUnits;
        AttrType type;
        const uint8_t* value;
        size_t valueSize;
    };

    // Entries of a stream by position; false when out of range.
    bool entryAt(uint16_t stream, size_t index, Entry* entry, uint8_t (&scratch)[8]) const;
    size_t entryCount(uint16_t stream) const;
    static HRESULT hand(const Entry& entry, char16_t* name, uint16_t* nameLength, AttrType* type,
                        uint8_t* value, uint16_t* valueLength);

    AsfHeader& header_;
    bool changed_ = false;
};
