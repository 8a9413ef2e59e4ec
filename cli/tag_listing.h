// The tags and pictures of a file of any type as the tool shows them: the
// library's tag list (SXReadTagList), and for a Windows Media file also the
// pictures of ReadWritePicture's own store, numbered after the standard ones.
// The tags, info and picture commands all list a file through this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json_text.h"
#include "tags/image_kind.h"
#include "tags/tag_names.h"

struct TagPair {
    std::string name;
    std::string value;
};

struct Listing {
    struct Picture {
        uint32_t type = 3;
        std::string mime;
        std::string description;
        std::vector<uint8_t> data;
        // Held by the Windows Media picture store, at storeIndex there.
        bool stored = false;
        uint32_t storeIndex = 0;
    };
    std::vector<TagPair> tags;
    std::vector<Picture> pictures;
};

// A file's name as the library's exports take it.
std::u16string libraryPath(const std::string& file);

// Reads the listing of file; 0 or the library's failure code.
int32_t readListing(const std::string& file, Listing* out);
// Writes the tags and the standard pictures of listing through
// SXWriteTagList with flags; the stored pictures are left to their store.
int32_t writeListing(const std::string& file, const Listing& listing, uint32_t flags);

// Deletes every picture of a Windows Media file's picture store (nothing
// when it has none); 0 or the library's failure code.
int32_t clearPictureStore(const std::string& file);

// "front cover", "back cover", "picture".
const char* pictureKind(uint32_t type);
// One picture as text: "front cover, image/png, 2316 bytes, Front".
std::string pictureLine(const Listing::Picture& picture);
// The tags as a JSON array of {"name", "value"} and the pictures as one of
// {"index", "type", "mime", "description", "bytes", "store"}.
Json jsonTags(const Listing& listing);
Json jsonPictures(const Listing& listing);
