/*
 * Moves tags and pictures between the library's records and a Listing, and renders a Listing as
 * text or JSON. Reading takes the tag list first and, for TagFormat::Asf, then appends the
 * pictures of the separate store, marked stored. Writing passes over the marked pictures, so they
 * are not written a second time as standard ones. What the library hands out is copied before it
 * is released, and the strings handed to the library belong to locals that outlive the call.
 */
#include "tag_listing.h"
#include "format_list.h"

#include <cstdio>

#include "exit_status.h"
#include "sxconvert.h"
#include "util/utf_text.h"

namespace {

// The pictures of a Windows Media file's own store.
int32_t readStore(const std::string& file, std::vector<Listing::Picture>* out) {
    const std::u16string path = libraryPath(file);
    WmTagRecord tags{};
    tags.path = path.c_str();
    int32_t status = ReadWriteTags(&tags);
    // The descriptions as the library lists them, one text after another.
    std::vector<std::string> descriptions;
    // The texts lie back to back, each ended by a zero: after "ab" the next one starts 3 units on.
    // They are copied here because the record is released before the pictures are read.
    const SXCHAR* text = tags.pictureDescriptions;
    for (uint32_t i = 0; status == 0 && text != nullptr && i < tags.pictureCount; ++i) {
        const std::u16string one(text);
        descriptions.push_back(toUtf8(one));
        text += one.size() + 1;
    }
    // Saved before the release, since the loop below still needs it.
    const uint32_t count = tags.pictureCount;
    ReleaseMemory(&tags, nullptr);
    // The first failure ends the loop, and the pictures read before it stay in out.
    for (uint32_t i = 0; status == 0 && i < count; ++i) {
        WmPictureRecord record{};
        record.path = path.c_str();
        record.pictureIndex = i;
        status = ReadWritePicture(&record);
        if (status == 0) {
            Listing::Picture p;
            const auto* data = static_cast<const uint8_t*>(record.data);
            p.data.assign(data, data + record.dataLength);
            // The type is told from the picture's bytes. Data of no known kind gets an empty type,
            // which pictureLine shows as "unknown type".
            const ImageKind* kind = ImageKind::of(p.data.data(), p.data.size());
            p.mime = kind != nullptr ? kind->mime : "";
            p.description = i < descriptions.size() ? descriptions[i] : "";
            p.stored = true;
            p.storeIndex = i;
            out->push_back(std::move(p));
        }
        ReleaseMemory(nullptr, &record);
    }
    return status;
}

}  // namespace

std::u16string libraryPath(const std::string& file) {
    return toUtf16(file, Malformed::Escape);
}

int32_t readListing(const std::string& file, Listing* out) {
    const std::u16string path = libraryPath(file);
    SXTagList* list = nullptr;
    const int32_t status = SXReadTagList(path.c_str(), &list);
    // A negative status returns before list is used; any other goes on to the list.
    if (status < 0) {
        return status;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        out->tags.push_back({toUtf8(list->tags[i].name), toUtf8(list->tags[i].value)});
    }
    for (uint32_t i = 0; i < list->pictureCount; ++i) {
        const SXTagPicture& p = list->pictures[i];
        Listing::Picture picture;
        picture.type = p.type;
        picture.mime = toUtf8(p.mimeType);
        picture.description = toUtf8(p.description);
        picture.data.assign(p.data, p.data + p.size);
        out->pictures.push_back(std::move(picture));
    }
    SXFreeTagList(list);
    // Appending the store last keeps the standard pictures' numbers: after 2 standard pictures,
    // the first stored one has index 2 in the listing but storeIndex 0.
    if (tagFormatOf(path) == TagFormat::Asf) {
        return readStore(file, &out->pictures);
    }
    return 0;
}

int32_t writeListing(const std::string& file, const Listing& listing, uint32_t flags) {
    std::vector<std::u16string> texts;
    // The records below hold raw pointers into these strings. If the vector grew, its strings
    // would move, and a short string can keep its characters inside the object, so pointers
    // already taken would dangle. Two strings for each tag and each picture is the most the loops
    // add: 3 tags and 1 picture reserve 8. Any further text added per entry has to raise this
    // figure.
    texts.reserve(2 * listing.tags.size() + 2 * listing.pictures.size());
    std::vector<SXTag> tags;
    for (const TagPair& p : listing.tags) {
        texts.push_back(toUtf16(p.name));
        const SXCHAR* name = texts.back().c_str();
        texts.push_back(toUtf16(p.value));
        tags.push_back({name, texts.back().c_str()});
    }
    std::vector<SXTagPicture> pictures;
    for (const Listing::Picture& p : listing.pictures) {
        if (p.stored) {
            continue;
        }
        texts.push_back(toUtf16(p.mime));
        const SXCHAR* mime = texts.back().c_str();
        texts.push_back(toUtf16(p.description));
        // The picture bytes are not copied; the record points into listing, which must stay
        // unchanged until the write returns.
        pictures.push_back({p.type, mime, texts.back().c_str(),
                            static_cast<uint32_t>(p.data.size()), p.data.data()});
    }
    SXTagList list{static_cast<uint32_t>(tags.size()), tags.data(),
                   static_cast<uint32_t>(pictures.size()), pictures.data()};
    const std::u16string path = libraryPath(file);
    return SXWriteTagList(path.c_str(), &list, flags);
}

int32_t clearPictureStore(const std::string& file) {
    const std::u16string path = libraryPath(file);
    WmTagRecord tags{};
    tags.path = path.c_str();
    // The tags are read only to learn how many pictures the store holds; with none, the delete
    // below is not attempted.
    int32_t status = ReadWriteTags(&tags);
    const uint32_t count = tags.pictureCount;
    ReleaseMemory(&tags, nullptr);
    if (status == 0 && count > 0) {
        WmPictureRecord record{};
        record.path = path.c_str();
        record.operation = 5;
        status = ReadWritePicture(&record);
    }
    return status;
}

const char* pictureKind(uint32_t type) {
    switch (type) {
        case 3:
            return "front cover";
        case 4:
            return "back cover";
        default:
            return "picture";
    }
}

std::string pictureLine(const Listing::Picture& p) {
    std::string line = std::string(pictureKind(p.type)) + ", " +
                       (p.mime.empty() ? "unknown type" : p.mime) + ", " +
                       std::to_string(p.data.size()) + " bytes";
    if (!p.description.empty()) {
        line += ", " + p.description;
    }
    if (p.stored) {
        line += " (in the picture store)";
    }
    return line;
}

Json jsonTags(const Listing& listing) {
    // An array of pairs, unlike an object keyed by name, keeps repeated names and their order.
    Json tags = Json::array();
    for (const TagPair& tag : listing.tags) {
        tags.push_back({{"name", jsonText(tag.name)}, {"value", jsonText(tag.value)}});
    }
    return tags;
}

Json jsonPictures(const Listing& listing) {
    Json pictures = Json::array();
    for (size_t i = 0; i < listing.pictures.size(); ++i) {
        const Listing::Picture& p = listing.pictures[i];
        // The index is the position in the whole listing, standard and stored pictures together,
        // not storeIndex.
        pictures.push_back({{"index", i},
                            {"type", p.type},
                            {"mime", jsonText(p.mime)},
                            {"description", jsonText(p.description)},
                            {"bytes", p.data.size()},
                            {"store", p.stored ? "picture store" : "tags"}});
    }
    return pictures;
}
