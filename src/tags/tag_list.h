// The tags of one file in a form shared by every format: an ordered list of
// (name, value) pairs in UTF-8 and a list of pictures. Names are compared
// without regard to ASCII case and kept as given; the common vocabulary is
// TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER, DISCNUMBER, DATE, GENRE,
// COMMENT and COMPOSER, and each format maps those to its own fields. A name
// may occur more than once (a value list).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TagPicture {
    // The picture type of ID3v2 and FLAC: 3 front cover, 0 other.
    static constexpr uint32_t kFrontCover = 3;

    uint32_t type = kFrontCover;
    std::string mimeType;  // "image/jpeg", "image/png"
    std::string description;
    std::vector<uint8_t> data;

    bool operator==(const TagPicture&) const = default;
};

struct TagEntry {
    std::string name;
    std::string value;

    bool operator==(const TagEntry&) const = default;
};

class TagList {
  public:
    // Names of the common vocabulary.
    static constexpr char kTitle[] = "TITLE";
    static constexpr char kArtist[] = "ARTIST";
    static constexpr char kAlbum[] = "ALBUM";
    static constexpr char kAlbumArtist[] = "ALBUMARTIST";
    static constexpr char kTrackNumber[] = "TRACKNUMBER";
    static constexpr char kDiscNumber[] = "DISCNUMBER";
    static constexpr char kDate[] = "DATE";
    static constexpr char kGenre[] = "GENRE";
    static constexpr char kComment[] = "COMMENT";
    static constexpr char kComposer[] = "COMPOSER";

    // A name with its ASCII letters in upper case.
    static std::string upper(std::string_view name);
    static bool sameName(std::string_view a, std::string_view b);

    // Appends a pair; an empty name is ignored.
    void add(std::string_view name, std::string_view value);
    // Every value of a name, in order.
    std::vector<std::string> values(std::string_view name) const;
    // The first value of a name, or "" when it has none.
    std::string first(std::string_view name) const;
    bool has(std::string_view name) const;
    // Removes every pair of a name.
    void remove(std::string_view name);
    // The names in order of first occurrence, each once.
    std::vector<std::string> names() const;

    // Merges changes into this list: every name that changes has all its
    // pairs replaced by the pairs of that name in changes whose values are
    // not empty (a name given only with an empty value is removed). Pictures
    // of changes replace the pictures of the same type.
    void merge(const TagList& changes);

    void clear();
    bool empty() const { return entries.empty() && pictures.empty(); }

    std::vector<TagEntry> entries;
    std::vector<TagPicture> pictures;
};
