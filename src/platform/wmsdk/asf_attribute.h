// One header attribute: a named, typed value of one stream, and the object
// that holds it. Values are kept in the form the header information interface
// hands out (BOOL as 4 bytes), whatever their size on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/hresult.h"

// Attribute types, numbered as ASF stores them.
enum class AttrType : uint16_t {
    String = 0,
    Binary = 1,
    Bool = 2,
    Dword = 3,
    Qword = 4,
    Word = 5,
    Guid = 6,
};

// The header objects that hold attributes.
enum class AttrStore : uint8_t {
    ContentDescription,  // the five fixed texts
    ExtendedContent,     // stream 0 values of up to 65535 bytes
    Metadata,            // per-stream values (Header Extension)
    MetadataLibrary,     // anything: large values, GUIDs, languages (Header Extension)
};

struct AsfAttribute {
    std::u16string name;
    AttrType type = AttrType::String;
    std::vector<uint8_t> value;
    uint16_t stream = 0;
    uint16_t language = 0;  // index into the Language List; Metadata Library only
    AttrStore store = AttrStore::ExtendedContent;

    // True for the types the interface hands out at a fixed size.
    static bool isNumber(AttrType type);
    // Bytes of a number type in the interface's form (BOOL 4); 0 for others.
    static size_t numberSize(AttrType type);

    // Turns a value as a caller gives it into the kept form: numbers are read
    // little-endian from 1 to 8 bytes and must fit their type; a GUID takes 16
    // bytes; a string is cut to whole UTF-16 units and ends with one NUL unit.
    // E_INVALIDARG for what cannot be stored.
    static HRESULT normalize(AttrType type, const uint8_t* data, size_t length,
                             std::vector<uint8_t>* out);
    // Reads a kept value from disk bytes of any length (a number of the wrong
    // size is widened or cut). Unknown types keep their bytes.
    static std::vector<uint8_t> fromDisk(AttrType type, const uint8_t* data, size_t length);
    // The disk form for an object where BOOL takes boolBytes (4 in the
    // Extended Content Description, 2 in the Header Extension objects); a
    // BOOL keeps its bytes as far as they fit.
    std::vector<uint8_t> diskValue(size_t boolBytes) const;

    // A number value read as an unsigned integer (0 for other types).
    uint64_t number() const;
    // A string value as text, up to its first NUL.
    std::u16string text() const;
};
