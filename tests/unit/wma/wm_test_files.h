// Helpers of the Windows Media tag and picture tests: typed attributes set
// through the metadata editor, and reads through ReadWriteTags.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "formats/wma/wm_tags.h"
#include "platform/wmsdk/metadata_editor.h"
#include "test_support.h"
#include "wma_fixture.h"

namespace wmtest {

// A small wmav2 file without the encoder's own tag.
inline std::string makeFile(const std::string& path) {
    return sxtest::makeWma(path, 0.5, "-fflags +bitexact -flags:a +bitexact");
}

// Opens the file, runs change on its header and writes the result out. If Open fails, change never
// runs and that status comes back. Otherwise the result is Flush's status alone: what change gets
// from its own calls is lost unless the callback checks it.
inline HRESULT edit(const std::string& path, const std::function<void(HeaderInfo&)>& change) {
    MetadataEditor editor;
    const std::u16string wide = sxtest::u16(path);
    HRESULT status = editor.Open(wide.c_str());
    if (failed(status)) {
        return status;
    }
    change(*editor.headerInfo());
    status = editor.Flush();
    editor.Close();
    return status;
}

// Low byte first: le(0x1234, 4) gives 34 12 00 00. Keep bytes at 8 or less, since shifting a
// 64-bit value by 64 or more is undefined.
inline std::vector<uint8_t> le(uint64_t value, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return out;
}

inline HRESULT set(HeaderInfo& info, const std::u16string& name, AttrType type,
                   const std::vector<uint8_t>& value) {
    return info.SetAttribute(0, name.c_str(), type, value.data(),
                             static_cast<uint32_t>(value.size()));
}

// An attribute of the file as the editor sees it: found, type and value.
struct Seen {
    // Stays false both when the file can't be opened and when the attribute isn't there.
    bool found = false;
    AttrType type = AttrType::String;
    std::vector<uint8_t> value;
};

inline Seen attribute(const std::string& path, const std::u16string& name) {
    Seen seen;
    MetadataEditor editor;
    const std::u16string wide = sxtest::u16(path);
    if (failed(editor.Open(wide.c_str()))) {
        return seen;
    }
    uint16_t stream = 0;
    uint16_t length = 0;
    HeaderInfo& info = *editor.headerInfo();
    // The first call passes no buffer and yields just the type and length; the second fills a
    // buffer of exactly that length. found follows the second call.
    if (succeeded(info.GetAttributeByName(&stream, name.c_str(), &seen.type, nullptr, &length))) {
        seen.value.resize(length);
        seen.found = succeeded(
            info.GetAttributeByName(&stream, name.c_str(), &seen.type, seen.value.data(), &length));
    }
    return seen;
}

// The reverse of le for up to 8 bytes; later bytes are ignored. An empty value gives 0, so check
// found to tell a missing attribute from a stored zero.
inline uint64_t number(const Seen& seen) {
    uint64_t v = 0;
    for (size_t i = 0; i < seen.value.size() && i < 8; ++i) {
        v |= static_cast<uint64_t>(seen.value[i]) << (8 * i);
    }
    return v;
}

// The strings of a wide text list, count entries.
inline std::vector<std::string> entries(const char16_t* list, uint32_t count) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count && list != nullptr; ++i) {
        const std::u16string s(list);
        out.push_back(sxtest::u8(s));
        // Steps over the string and its terminator: after "ab" the list moves 3 units to the next
        // string.
        list += s.size() + 1;
    }
    return out;
}

// A read through ReadWriteTags, its lists copied out and released.
struct Read {
    int32_t status = 0;
    WmTagRecord record{};
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> descriptions;
};

inline Read readTags(const std::string& path, int32_t operation = 0) {
    Read r;
    // The record only borrows this string's buffer, so it has to live until readWrite and release
    // are done.
    const std::u16string wide = sxtest::u16(path);
    r.record.operation = operation;
    r.record.path = wide.c_str();
    r.status = WmTags::readWrite(&r.record, WmFormatProbe());
    const auto names = entries(r.record.names, r.record.attributeCount);
    const auto values = entries(r.record.values, r.record.attributeCount);
    for (size_t i = 0; i < names.size(); ++i) {
        r.pairs.emplace_back(names[i], values[i]);
    }
    r.descriptions = entries(r.record.pictureDescriptions, r.record.pictureCount);
    // The lists are copied before this call, because release gives them up and leaves names null.
    WmTags::release(&r.record);
    EXPECT_EQ(r.record.names, nullptr);
    // The path pointed into wide, which ends with this function; clearing it keeps a dangling
    // pointer out of the returned record.
    r.record.path = nullptr;
    return r;
}

// The first pair with the name wins. The marker keeps an absent name apart from one whose value is
// empty.
inline std::string valueOf(const Read& r, const std::string& name) {
    for (const auto& [n, v] : r.pairs) {
        if (n == name) {
            return v;
        }
    }
    return "<missing>";
}

}  // namespace wmtest
