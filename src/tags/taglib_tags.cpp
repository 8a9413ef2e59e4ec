/*
 * Moves tags and pictures between a TagList and MP3, APE, WAV and MP4 files through TagLib. Both
 * directions run the TagLayout check before TagLib opens the file, then withFile hands the open
 * file to a lambda that calls the helpers for its kind. A write to a published file works on a
 * copy, whose audio and tags are compared with what they should be before it may replace the
 * original; an unpublished file is written directly. The read and write helpers must stay mirror
 * images, since a published write fails when they disagree.
 */
#include "tags/taglib_tags.h"

#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tags/image_kind.h"
#include "tags/tag_layout.h"
#include "tags/tag_names.h"
#include "util/file_ops.h"
#include "util/file_wrapper.h"

namespace {

using TagLib::ByteVector;
using TagLib::PropertyMap;
using TagLib::String;

// The view need not end in a NUL, so it becomes a std::string of its exact length before TagLib
// decodes it.
String text(std::string_view utf8) {
    return String(std::string(utf8), String::UTF8);
}

std::string utf8(const String& s) {
    return s.to8Bit(true);
}

// The length is passed along with the pointer, so zero bytes inside a picture are kept.
ByteVector bytesOf(const std::vector<uint8_t>& data) {
    return ByteVector(reinterpret_cast<const char*>(data.data()),
                      static_cast<unsigned int>(data.size()));
}

std::vector<uint8_t> vectorOf(const ByteVector& data) {
    const auto* begin = reinterpret_cast<const uint8_t*>(data.data());
    return std::vector<uint8_t>(begin, begin + data.size());
}

std::string mimeOf(const std::vector<uint8_t>& data) {
    return ImageKind::mimeOf(data.data(), data.size());
}

// A key with several values becomes one entry per value, in TagLib's order: ARTIST holding A and B
// gives two ARTIST entries.
void addProperties(const PropertyMap& map, TagList* tags) {
    for (const auto& [key, values] : map) {
        for (const String& value : values) {
            tags->add(utf8(key), utf8(value));
        }
    }
}

// The way back from addProperties. Names that differ only in case share one key, so Artist=A and
// ARTIST=B become ARTIST with A, B.
PropertyMap propertiesOf(const TagList& tags) {
    PropertyMap map;
    for (const TagEntry& e : tags.entries) {
        // The key is created only for a value that is not empty, so a name with nothing but empty
        // values is absent from the map, and setProperties then treats it as a tag to drop.
        if (!e.value.empty()) {
            map[text(TagList::upper(e.name))].append(text(e.value));
        }
    }
    return map;
}

// ID3v2 pictures.
void readPictures(TagLib::ID3v2::Tag* tag, TagList* tags) {
    if (tag == nullptr) {
        return;
    }
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        // The list is chosen by frame ID alone, so a frame TagLib could not parse as a picture may
        // have another class; the cast yields null for it.
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (apic == nullptr) {
            continue;
        }
        TagPicture p;
        p.type = static_cast<uint32_t>(apic->type());
        p.mimeType = utf8(apic->mimeType());
        p.description = utf8(apic->description());
        p.data = vectorOf(apic->picture());
        tags->pictures.push_back(std::move(p));
    }
}

void writeId3v2(TagLib::ID3v2::Tag* tag, const TagList& tags) {
    tag->setProperties(propertiesOf(tags));
    // Pictures are not part of the property map and would survive setProperties, so the old ones
    // are removed here before the new ones are added.
    tag->removeFrames("APIC");
    for (const TagPicture& p : tags.pictures) {
        // The tag takes ownership of the frame in addFrame and deletes it, so nothing here frees
        // it.
        auto* apic = new TagLib::ID3v2::AttachedPictureFrame();
        apic->setTextEncoding(String::UTF8);
        // APIC stores the type in one byte: 0x103 is written as 3, and readsBackAs then counts
        // that as a difference.
        apic->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type & 0xFF));
        apic->setMimeType(text(p.mimeType.empty() ? mimeOf(p.data) : p.mimeType));
        apic->setDescription(text(p.description));
        apic->setPicture(bytesOf(p.data));
        tag->addFrame(apic);
    }
}

// RIFF INFO fields of the common names.
struct InfoField {
    const char* common;
    const char* id;
};
// Used in both directions: readInfo turns an id into its common name, writeInfo a common name into
// its id. A name without a row here is not written to INFO and lives only in the ID3v2 chunk.
constexpr InfoField kInfoFields[] = {
    {TagList::kTitle, "INAM"},   {TagList::kArtist, "IART"},
    {TagList::kAlbum, "IPRD"},   {TagList::kTrackNumber, "IPRT"},
    {TagList::kDate, "ICRD"},    {TagList::kGenre, "IGNR"},
    {TagList::kComment, "ICMT"}, {TagList::kComposer, "IMUS"},
    {"COPYRIGHT", "ICOP"},       {"ENCODER", "ISFT"},
};

void readInfo(TagLib::RIFF::Info::Tag* info, TagList* tags) {
    if (info == nullptr) {
        return;
    }
    for (const auto& [id, value] : info->fieldListMap()) {
        // An id without a row in the table stays as the entry's name.
        std::string name(id.data(), id.size());
        for (const InfoField& f : kInfoFields) {
            if (name == f.id) {
                name = f.common;
            }
        }
        // The ID3v2 chunk has been read by now and wins: INAM adds a title only where the list has
        // none, so a title stored in both places is not doubled.
        if (!tags->has(name) && !value.isEmpty()) {
            tags->add(name, utf8(value));
        }
    }
}

void writeInfo(TagLib::RIFF::Info::Tag* info, const TagList& tags) {
    // fieldListMap returns a copy, so fields can be removed while looping over it. Ids outside the
    // table go too; one left behind would read back as an extra entry.
    for (const auto& [id, value] : info->fieldListMap()) {
        info->removeField(id);
    }
    for (const InfoField& f : kInfoFields) {
        // INFO has a single text per id, so one value is taken here; writeInto puts the full list
        // of values into the ID3v2 chunk.
        const std::string value = tags.first(f.common);
        if (!value.empty()) {
            info->setFieldText(f.id, text(value));
        }
    }
}

// APEv2 cover art: "Cover Art (Front)" and the like, a file name, a NUL and
// the picture's bytes.
const char* coverKey(uint32_t type) {
    switch (type) {
        case 3:
            return "Cover Art (Front)";
        case 4:
            return "Cover Art (Back)";
        // Every type but 3 and 4 shares this key and reads back as type 0, so a picture of type 5
        // does not pass readsBackAs.
        default:
            return "Cover Art (Other)";
    }
}

void readApePictures(TagLib::APE::Tag* tag, TagList* tags) {
    if (tag == nullptr) {
        return;
    }
    for (const auto& [key, item] : tag->itemListMap()) {
        // Keys are compared in capitals, so the case in which they were stored does not matter.
        // Text items under such a key hold no picture bytes and are skipped.
        if (item.type() != TagLib::APE::Item::Binary || !key.upper().startsWith("COVER ART (")) {
            continue;
        }
        const ByteVector value = item.binaryData();
        const int nul = value.find('\0');
        // Without a NUL the file name cannot be told from the picture, so the item is passed over.
        if (nul < 0) {
            continue;
        }
        TagPicture p;
        p.type = key.upper() == "COVER ART (FRONT)" ? 3 : key.upper() == "COVER ART (BACK)" ? 4 : 0;
        // For "cover", a NUL and the picture, nul is 5: the description is the first 5 bytes and
        // the picture starts at byte 6.
        p.description = utf8(String(value.mid(0, static_cast<unsigned int>(nul)), String::UTF8));
        p.data = vectorOf(value.mid(static_cast<unsigned int>(nul) + 1));
        // The item has no field for a MIME type, so it is found from the picture's own bytes.
        p.mimeType = mimeOf(p.data);
        tags->pictures.push_back(std::move(p));
    }
}

void writeApe(TagLib::APE::Tag* tag, const TagList& tags) {
    tag->setProperties(propertiesOf(tags));
    // itemListMap refers to the tag's own map, and removing an item inside the loop would
    // invalidate the iterator. The keys are therefore collected first and removed afterwards.
    std::vector<String> covers;
    for (const auto& [key, item] : tag->itemListMap()) {
        if (item.type() == TagLib::APE::Item::Binary && key.upper().startsWith("COVER ART (")) {
            covers.push_back(key);
        }
    }
    for (const String& key : covers) {
        tag->removeItem(key);
    }
    for (const TagPicture& p : tags.pictures) {
        // An empty description is stored as "cover" and reads back as that, which readsBackAs
        // allows for by not comparing descriptions. The constructor stops at the first NUL, so the
        // separator added next is the first one in the value.
        ByteVector value(p.description.empty() ? "cover" : p.description.c_str());
        value.append('\0');
        value.append(bytesOf(p.data));
        // The last argument marks the item as binary, which readApePictures requires. A key holds
        // one item, so of two pictures with the same key the later one stays, and readsBackAs
        // notices the lower count.
        tag->setItem(coverKey(p.type), TagLib::APE::Item(coverKey(p.type), value, true));
    }
}

// MP4 cover art: every picture a "covr" image, JPEG, PNG, GIF or BMP.
constexpr const char* kCoverItem = "covr";

void readMp4Pictures(TagLib::MP4::Tag* tag, TagList* tags) {
    if (tag == nullptr || !tag->contains(kCoverItem)) {
        return;
    }
    for (const TagLib::MP4::CoverArt& art : tag->item(kCoverItem).toCoverArtList()) {
        // The type is left at TagPicture's default, as a covr image carries none.
        TagPicture p;
        p.data = vectorOf(art.data());
        p.mimeType = mimeOf(p.data);
        tags->pictures.push_back(std::move(p));
    }
}

TagLib::MP4::CoverArt::Format coverFormat(const std::string& mime) {
    using Format = TagLib::MP4::CoverArt::Format;
    if (mime == "image/png") {
        return Format::PNG;
    }
    if (mime == "image/gif") {
        return Format::GIF;
    }
    if (mime == "image/bmp") {
        return Format::BMP;
    }
    // Other picture kinds are still stored, marked Unknown; reading does not depend on the mark,
    // because readMp4Pictures looks at the bytes.
    return mime == "image/jpeg" ? Format::JPEG : Format::Unknown;
}

// MP4 names TagLib does not map (REPLAYGAIN_TRACK_GAIN, say) are iTunes
// free-form items, "----:com.apple.iTunes:NAME", read back under NAME in
// capitals; a suffix with a space is one of TagLib's own mapped names.
constexpr std::string_view kFreeForm = "----:com.apple.iTunes:";

// Returns each item's key as stored, needed to fetch or remove it, with the field name in
// capitals. Reading and writing share this filter, so a write removes just the free-form items
// that a read would have listed.
std::vector<std::pair<String, std::string>> freeFormItems(const TagLib::MP4::Tag* tag,
                                                          const PropertyMap& mapped) {
    std::vector<std::pair<String, std::string>> items;
    for (const auto& [key, item] : tag->itemMap()) {
        const std::string name = utf8(key);
        // A key that is only the prefix has no name after it and is skipped, hence <= and not <.
        if (name.size() <= kFreeForm.size() || name.compare(0, kFreeForm.size(), kFreeForm) != 0) {
            continue;
        }
        const std::string field = TagList::upper(name.substr(kFreeForm.size()));
        // A field TagLib has already mapped is in the property map, and listing it here as well
        // would add its values twice.
        if (field.find(' ') == std::string::npos && TagNames::canHold(TagFormat::Mp4, field) &&
            !mapped.contains(text(field))) {
            items.emplace_back(key, field);
        }
    }
    return items;
}

void readMp4FreeForm(const TagLib::MP4::Tag* tag, const PropertyMap& mapped, TagList* tags) {
    for (const auto& [key, field] : freeFormItems(tag, mapped)) {
        for (const String& value : tag->item(key).toStringList()) {
            tags->add(field, utf8(value));
        }
    }
}

void writeMp4(TagLib::MP4::Tag* tag, const TagList& tags) {
    // Must come before the new items are set: setProperties leaves unmapped items alone, so old
    // ones would remain, while the same loop run later would remove the ones just written.
    for (const auto& item : freeFormItems(tag, tag->properties())) {
        tag->removeItem(item.first);
    }
    // setProperties returns what it could not map. Those names are stored as free-form items, all
    // their values in one item, which readMp4FreeForm splits into entries again.
    const PropertyMap unmapped = tag->setProperties(propertiesOf(tags));
    for (const auto& [name, values] : unmapped) {
        tag->setItem(text(kFreeForm) + name, TagLib::MP4::Item(values));
    }
    // Removed even when there are no new pictures, so an empty picture list clears the cover.
    tag->removeItem(kCoverItem);
    TagLib::MP4::CoverArtList covers;
    for (const TagPicture& p : tags.pictures) {
        // The format follows the picture's bytes, not p.mimeType, which may be empty or differ
        // from them.
        covers.append(TagLib::MP4::CoverArt(coverFormat(mimeOf(p.data)), bytesOf(p.data)));
    }
    if (!covers.isEmpty()) {
        tag->setItem(kCoverItem, TagLib::MP4::Item(covers));
    }
}

// Tells a file that is not there from one that is there but cannot be used.
HRESULT missing(const DualString& path) {
    return fileExists(path) ? NS_E_INVALID_DATA : NS_E_FILE_NOT_FOUND;
}

// Opens the file with TagLib as F, for writing or only for reading, and runs
// use on it; NS_E_INVALID_DATA when TagLib finds no audio of that kind.
template <typename F, typename Use>
HRESULT withFile(const DualString& path, bool writing, Use use) {
    // The stream is declared before the file object and so outlives it; TagLib uses the stream
    // without owning it.
    TagLib::FileStream stream(path.path(), !writing);
    const auto open = [&stream] {
        // Only the MPEG constructor takes a frame factory, so the choice is made at compile time.
        // The lambda returns the new object directly, which builds it in place: TagLib's file
        // classes cannot be copied.
        if constexpr (std::is_same_v<F, TagLib::MPEG::File>) {
            return F(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                     TagLib::AudioProperties::Fast);
        } else {
            return F(&stream, true, TagLib::AudioProperties::Fast);
        }
    };
    F file = open();
    if (!file.isValid() || file.audioProperties() == nullptr) {
        return missing(path);
    }
    return use(file);
}

// The layout check of TagLayout, before TagLib sees the file.
HRESULT checked(const DualString& path, TaglibTags::Kind kind) {
    FileWrapper file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file.valid()) {
        return fileExists(path) ? NS_E_FILE_OPEN_FAILED : NS_E_FILE_NOT_FOUND;
    }
    return TagLayout::check(file, kind);
}

TagFormat formatOf(TaglibTags::Kind kind) {
    switch (kind) {
        case TaglibTags::Kind::Ape:
            return TagFormat::Ape;
        case TaglibTags::Kind::Wav:
            return TagFormat::Wav;
        case TaglibTags::Kind::Mp4:
            return TagFormat::Mp4;
        default:
            return TagFormat::Mp3;
    }
}

}  // namespace

HRESULT TaglibTags::read(const DualString& path, Kind kind, TagList* tags) {
    const HRESULT status = checked(path, kind);
    if (failed(status)) {
        return status;
    }
    // Filled in place of *tags, so that the caller's list is unchanged when any step fails.
    TagList out;
    HRESULT result = S_OK;
    switch (kind) {
        case Kind::Mp3:
            result = withFile<TagLib::MPEG::File>(path, false, [&](TagLib::MPEG::File& file) {
                addProperties(file.properties(), &out);
                // With false, TagLib creates no tag and returns null where the file has none,
                // which readPictures accepts.
                readPictures(file.ID3v2Tag(false), &out);
                return S_OK;
            });
            break;
        case Kind::Ape:
            result = withFile<TagLib::APE::File>(path, false, [&](TagLib::APE::File& file) {
                addProperties(file.properties(), &out);
                readApePictures(file.APETag(false), &out);
                return S_OK;
            });
            break;
        case Kind::Wav:
            result =
                withFile<TagLib::RIFF::WAV::File>(path, false, [&](TagLib::RIFF::WAV::File& file) {
                    // TagLib returns a tag object here even for a file without the chunk, so its
                    // presence is asked for separately.
                    if (file.hasID3v2Tag()) {
                        addProperties(file.ID3v2Tag()->properties(), &out);
                        readPictures(file.ID3v2Tag(), &out);
                    }
                    readInfo(file.InfoTag(), &out);
                    return S_OK;
                });
            break;
        case Kind::Mp4:
            result = withFile<TagLib::MP4::File>(path, false, [&](TagLib::MP4::File& file) {
                // Fetched once, as it gives the entries and also tells readMp4FreeForm which names
                // are already covered.
                const PropertyMap mapped = file.properties();
                addProperties(mapped, &out);
                readMp4FreeForm(file.tag(), mapped, &out);
                readMp4Pictures(file.tag(), &out);
                return S_OK;
            });
            break;
    }
    if (failed(result)) {
        return result;
    }
    *tags = std::move(out);
    return S_OK;
}

HRESULT TaglibTags::writeInto(const DualString& path, Kind kind, const TagList& tags) {
    // One name the format cannot hold refuses the whole write, even with an empty value, before
    // the file is opened.
    for (const TagEntry& e : tags.entries) {
        if (!TagNames::canHold(formatOf(kind), e.name)) {
            return E_INVALIDARG;
        }
    }
    const HRESULT status = checked(path, kind);
    if (failed(status)) {
        return status;
    }
    auto saved = [](bool ok) { return ok ? S_OK : NS_E_FILE_WRITE; };
    switch (kind) {
        case Kind::Mp3:
            return withFile<TagLib::MPEG::File>(path, true, [&](TagLib::MPEG::File& file) {
                // Keeps a 2.3 tag at 2.3. A file with another version, or with no ID3v2 tag, is
                // saved as 2.4.
                const bool v23 =
                    file.hasID3v2Tag() && file.ID3v2Tag()->header()->majorVersion() == 3;
                int kinds = TagLib::MPEG::File::ID3v2;
                writeId3v2(file.ID3v2Tag(true), tags);
                // An ID3v1 or APE tag is rewritten only where it exists, so it does not go on
                // showing old values; its bit in kinds makes save write it.
                if (file.hasID3v1Tag()) {
                    file.ID3v1Tag()->setProperties(propertiesOf(tags));
                    kinds |= TagLib::MPEG::File::ID3v1;
                }
                if (file.hasAPETag()) {
                    writeApe(file.APETag(), tags);
                    kinds |= TagLib::MPEG::File::APE;
                }
                // DoNotDuplicate stops TagLib from filling gaps in one tag from the other, as each
                // has been set from tags already.
                return saved(file.save(kinds, TagLib::File::StripNone,
                                       v23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4,
                                       TagLib::File::DoNotDuplicate));
            });
        case Kind::Ape:
            return withFile<TagLib::APE::File>(path, true, [&](TagLib::APE::File& file) {
                writeApe(file.APETag(true), tags);
                if (file.hasID3v1Tag()) {
                    file.ID3v1Tag()->setProperties(propertiesOf(tags));
                }
                return saved(file.save());
            });
        case Kind::Wav:
            return withFile<TagLib::RIFF::WAV::File>(
                path, true, [&](TagLib::RIFF::WAV::File& file) {
                    writeId3v2(file.ID3v2Tag(), tags);
                    writeInfo(file.InfoTag(), tags);
                    return saved(file.save(TagLib::RIFF::WAV::File::AllTags,
                                           TagLib::File::StripOthers, TagLib::ID3v2::v4));
                });
        case Kind::Mp4:
            return withFile<TagLib::MP4::File>(path, true, [&](TagLib::MP4::File& file) {
                writeMp4(file.tag(), tags);
                return saved(file.save());
            });
    }
    // Reached only by a value outside the enum, as every case returns.
    return E_INVALIDARG;
}

namespace {

// True when a read gives back exactly the pairs that were written (each name
// with its values in order; empty values are never written) and the same
// pictures (type and bytes; the writers fill in a missing MIME type or
// description). MP4 keeps no picture type: its pictures read back as front
// covers.
bool readsBackAs(const TagList& back, const TagList& written, TaglibTags::Kind kind) {
    TagList expected;
    for (const TagEntry& e : written.entries) {
        if (!e.value.empty()) {
            expected.add(e.name, e.value);
        }
    }
    // With equal totals, matching the values of each expected name also proves that back has no
    // additional name.
    if (back.entries.size() != expected.entries.size() ||
        back.pictures.size() != written.pictures.size()) {
        return false;
    }
    for (const std::string& name : expected.names()) {
        if (back.values(name) != expected.values(name)) {
            return false;
        }
    }
    // Pictures are compared by position, so a changed order counts as a difference.
    for (size_t i = 0; i < written.pictures.size(); ++i) {
        const uint32_t type =
            kind == TaglibTags::Kind::Mp4 ? TagPicture::kFrontCover : written.pictures[i].type;
        if (back.pictures[i].type != type || back.pictures[i].data != written.pictures[i].data) {
            return false;
        }
    }
    return true;
}

}  // namespace

HRESULT TaglibTags::write(const DualString& path, Kind kind, const TagList& tags, bool published) {
    if (!published) {
        return writeInto(path, kind, tags);
    }
    // Checked first on the file itself, so that a damaged file is told apart
    // from a failed write.
    TagList ignored;
    HRESULT status = read(path, kind, &ignored);
    if (failed(status)) {
        return status;
    }
    const bool ok = replaceThroughCopy(path, [&](const DualString& copy) {
        // status is captured by reference and carries the reason out, while the returned bool only
        // says whether the copy may be used.
        status = writeInto(copy, kind, tags);
        if (failed(status)) {
            return false;
        }
        // A write that moved or cut the audio (a damaged tag TagLib took for
        // another) is not kept.
        FileWrapper before(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        FileWrapper after(copy, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        if (!TagLayout::sameAudio(before, after, kind)) {
            status = NS_E_INVALID_DATA;
            return false;
        }
        // Nor is one that reads back as something else, or not at all
        // (TagLib kept a damaged frame, or took bytes before the audio for a
        // tag).
        TagList back;
        if (failed(read(copy, kind, &back)) || !readsBackAs(back, tags, kind)) {
            status = NS_E_INVALID_DATA;
            return false;
        }
        return true;
    });
    // status still holds success when making the copy or putting it in place failed, not a check
    // inside the callback; that is reported as a write error.
    if (!ok && succeeded(status)) {
        status = NS_E_FILE_WRITE;
    }
    return status;
}
