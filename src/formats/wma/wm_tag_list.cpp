/*
 * Converts between the attributes of a Windows Media file and a TagList. Reading walks the header
 * once, decodes pictures and turns the other listed attributes into text entries, then merges the
 * track number with its total. Writing replaces the whole set: it checks the entries, deletes what
 * a read would list, stores the new values and flushes only if every step succeeded. Both
 * directions rely on listed() and on the same picture layout, so these have to change together.
 */
#include "formats/wma/wm_tag_list.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "formats/wma/wm_tags.h"
#include "platform/wmsdk/byte_reader.h"
#include "platform/wmsdk/byte_writer.h"
#include "platform/wmsdk/metadata_editor.h"
#include "tags/tag_names.h"

namespace {

constexpr char16_t kPicture[] = u"WM/Picture";
constexpr char16_t kTrackNumber[] = u"WM/TrackNumber";
constexpr char16_t kTrack[] = u"WM/Track";
// The count of tracks beside the number, as taggers store it.
constexpr char kTotalTracks[] = "TotalTracks";

std::u16string textOf(const AsfAttribute& a) {
    switch (a.type) {
        case AttrType::String:
            return a.text();
        case AttrType::Dword:
        case AttrType::Qword:
        case AttrType::Word:
            return toUtf16(std::to_string(a.number()));
        case AttrType::Bool:
            return a.number() != 0 ? u"true" : u"false";
        default:
            return u"";
    }
}

// The tags a read lists: text and number attributes of stream 0.
bool listed(const AsfAttribute& a) {
    // Also decides what write deletes: attributes turned down here, such as technical ones or
    // those of other streams, are not collected for deletion, with WM/Picture handled apart.
    return a.stream == 0 && !TagNames::asfTechnical(toUtf8(a.name)) && a.type != AttrType::Binary &&
           a.type != AttrType::Guid;
}

// WM/Picture: type (1 byte), data length (4), MIME type and description as
// UTF-16LE with a NUL each, then the data.
std::vector<uint8_t> encodePicture(const TagPicture& p) {
    // For "image/png" and an empty description the data starts at byte 27: 1 for the type, 4 for
    // the length, 20 for the MIME type and 2 for the lone NUL.
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.u8(static_cast<uint8_t>(p.type));
    w.u32(static_cast<uint32_t>(p.data.size()));
    w.utf16z(toUtf16(p.mimeType));
    w.utf16z(toUtf16(p.description));
    w.bytes(p.data);
    return out;
}

// Consumes the NUL but does not return it. Text that ends without one is still returned, so the
// caller must check the reader to notice.
std::u16string nulText(ByteReader& r) {
    std::u16string text;
    while (r.remaining() >= 2) {
        const char16_t unit = r.u16();
        if (unit == 0) {
            return text;
        }
        text.push_back(unit);
    }
    r.take(2);  // no NUL: fail the reader
    return text;
}

// The single reads are not checked; the test after the last one covers them all. Bytes beyond the
// stated data length are ignored.
std::optional<TagPicture> decodePicture(const std::vector<uint8_t>& value) {
    ByteReader r(value.data(), value.size());
    TagPicture p;
    p.type = r.u8();
    const uint32_t size = r.u32();
    p.mimeType = toUtf8(nulText(r));
    p.description = toUtf8(nulText(r));
    const uint8_t* data = r.take(size);
    if (!r.ok() || data == nullptr) {
        return std::nullopt;
    }
    p.data.assign(data, data + size);
    return p;
}

// A track number as other types hold it: digits, and a count after "/".
bool trackText(std::string_view text) {
    // Accepts "7", "7/12" and "7/", and rejects "", "/12", "A1" and "7/12/3". Nine digits at most
    // keep the number within 32 bits; the count after the slash has no such limit.
    const size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || text.empty()) {
        return false;
    }
    if (digits == std::string_view::npos) {
        return text.size() <= 9;
    }
    return digits <= 9 && text[digits] == '/' &&
           text.find_first_not_of("0123456789", digits + 1) == std::string_view::npos;
}

// A track number stored as a number with its count beside it is listed as
// "N/M", as other types hold it.
void joinTrackTotal(TagList* tags) {
    auto track = std::find_if(tags->entries.begin(), tags->entries.end(),
                              [](const TagEntry& e) { return e.name == TagList::kTrackNumber; });
    auto total = std::find_if(tags->entries.begin(), tags->entries.end(),
                              [](const TagEntry& e) { return e.name == kTotalTracks; });
    if (track == tags->entries.end() || total == tags->entries.end() ||
        track->value.find('/') != std::string::npos) {
        return;
    }
    // "7" and "12" become "7/12". The append must come before the erase, which can invalidate
    // track and total.
    track->value += "/" + total->value;
    tags->entries.erase(total);
}

// The NUL is part of the stored value, so "12" takes 6 bytes.
std::vector<uint8_t> stringValue(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.utf16z(text);
    return bytes;
}

}  // namespace

std::u16string WmTagList::attributeName(std::string_view name) {
    return toUtf16(TagNames::asfAttribute(name));
}

HRESULT WmTagList::read(const DualString& path, TagList* tags) {
    MetadataEditor editor;
    HRESULT status = editor.Open(path.wide() != nullptr ? path.wide() : u"");
    if (failed(status)) {
        return status;
    }
    // Filled apart from *tags, which therefore keeps its old content when the file cannot be
    // opened.
    TagList out;
    for (const AsfAttribute& a : editor.header()->attributes()) {
        // Tested before listed(), which would drop the picture as binary. A picture that cannot be
        // decoded is left out and the read goes on.
        if (a.stream == 0 && a.type == AttrType::Binary && a.name == kPicture) {
            std::optional<TagPicture> picture = decodePicture(a.value);
            if (picture) {
                out.pictures.push_back(std::move(*picture));
            }
            continue;
        }
        if (!listed(a)) {
            continue;
        }
        const std::u16string text = textOf(a);
        if (text.empty() && a.store == AttrStore::ContentDescription) {
            continue;  // the five fixed texts are there even when unset
        }
        // A text kept both in the Content Description and the Extended
        // Content Description, as some writers do, is one tag.
        const TagEntry entry{TagNames::asfCommonName(toUtf8(a.name)), toUtf8(text)};
        if (std::find(out.entries.begin(), out.entries.end(), entry) == out.entries.end()) {
            out.entries.push_back(entry);
        }
    }
    editor.Close();
    // Needs the complete list, since the total may be stored before or after the number.
    joinTrackTotal(&out);
    *tags = std::move(out);
    return S_OK;
}

HRESULT WmTagList::write(const DualString& path, const TagList& tags) {
    // Everything is checked before the file is opened, so a refused entry leaves it untouched. An
    // empty track number passes, because an empty value stands for no tag.
    for (const TagEntry& e : tags.entries) {
        if (!TagNames::canHold(TagFormat::Asf, e.name) ||
            (attributeName(e.name) == kTrackNumber && !e.value.empty() && !trackText(e.value))) {
            return E_INVALIDARG;
        }
    }
    MetadataEditor editor;
    HRESULT status = editor.Open(path.wide() != nullptr ? path.wide() : u"");
    if (failed(status)) {
        return status;
    }
    HeaderInfo& info = *editor.headerInfo();
    // Every listed attribute and picture goes; what stays is technical.
    std::vector<std::u16string> old;
    // Names are only collected here and deleted afterwards, so the attribute list does not change
    // while it is walked.
    for (const AsfAttribute& a : editor.header()->attributes()) {
        if (listed(a) || (a.stream == 0 && a.name == kPicture)) {
            old.push_back(a.name);
        }
    }
    // WM/Track is deleted by name even if the loop above did not collect it; the result of the
    // delete is ignored, so its absence does no harm.
    if (tags.has(TagList::kTrackNumber) || !old.empty()) {
        old.push_back(kTrack);
    }
    for (const std::u16string& name : old) {
        info.DeleteAttribute(0, name.c_str());  // E_NOT_FOUND for a repeat
    }
    std::vector<std::u16string> written;
    for (const TagEntry& e : tags.entries) {
        // The old attribute is already deleted, so skipping an empty value is what removes the
        // tag.
        if (e.value.empty()) {
            continue;
        }
        const std::u16string name = attributeName(e.name);
        const std::u16string value = toUtf16(e.value);
        if (name == kTrackNumber) {
            // The number as a DWORD, its count (after "/") beside it.
            WmTags::setTrackNumber(info, value.c_str());
            // For "7/12" the count "12" goes to TotalTracks, which joinTrackTotal puts back on
            // reading. For "7/" no count is written.
            const size_t slash = e.value.find('/');
            if (slash != std::string::npos && slash + 1 < e.value.size()) {
                const std::vector<uint8_t> count = stringValue(toUtf16(e.value.substr(slash + 1)));
                status = info.SetAttribute(0, toUtf16(kTotalTracks).c_str(), AttrType::String,
                                           count.data(), static_cast<uint32_t>(count.size()));
                if (failed(status)) {
                    break;
                }
            }
            continue;
        }
        const std::vector<uint8_t> bytes = stringValue(value);
        // The first value of an attribute is set and later ones are added, so two entries with the
        // same name both survive. The comparison uses the attribute name, so it also holds for two
        // tag names that map to one attribute.
        const bool again = std::find(written.begin(), written.end(), name) != written.end();
        status = again ? info.AddAttribute(0, name.c_str(), AttrType::String, bytes.data(),
                                           static_cast<uint32_t>(bytes.size()))
                       : info.SetAttribute(0, name.c_str(), AttrType::String, bytes.data(),
                                           static_cast<uint32_t>(bytes.size()));
        if (failed(status)) {
            break;
        }
        written.push_back(name);
    }
    // A failure among the entries keeps this loop from starting. As with texts, the first picture
    // is set and the others are added.
    for (size_t i = 0; succeeded(status) && i < tags.pictures.size(); ++i) {
        const std::vector<uint8_t> value = encodePicture(tags.pictures[i]);
        const uint32_t size = static_cast<uint32_t>(value.size());
        status = i == 0 ? info.SetAttribute(0, kPicture, AttrType::Binary, value.data(), size)
                        : info.AddAttribute(0, kPicture, AttrType::Binary, value.data(), size);
    }
    // After a failed step the edits are not flushed. The editor is closed either way, and the
    // first failure is what the caller gets.
    if (succeeded(status)) {
        status = editor.Flush();
    }
    editor.Close();
    return status;
}
