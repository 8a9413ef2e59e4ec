/*
 * Keeps a file's tags as plain ordered vectors and searches them linearly, with sameName deciding
 * each match. Lookups, remove, names and merge thus agree on what counts as the same name, and a
 * change to that rule belongs in TagNames. merge is built from names, remove and an insert.
 */
#include "tags/tag_list.h"

#include <algorithm>

#include "tags/tag_names.h"

std::string TagList::upper(std::string_view name) {
    return TagNames::upper(name);
}

bool TagList::sameName(std::string_view a, std::string_view b) {
    return TagNames::same(a, b);
}

void TagList::add(std::string_view name, std::string_view value) {
    if (!name.empty()) {
        entries.push_back({std::string(name), std::string(value)});
    }
}

std::vector<std::string> TagList::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const TagEntry& e : entries) {
        if (sameName(e.name, name)) {
            out.push_back(e.value);
        }
    }
    return out;
}

// "" can also be a stored empty value; has tells the two apart.
std::string TagList::first(std::string_view name) const {
    for (const TagEntry& e : entries) {
        if (sameName(e.name, name)) {
            return e.value;
        }
    }
    return "";
}

bool TagList::has(std::string_view name) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const TagEntry& e) { return sameName(e.name, name); });
}

void TagList::remove(std::string_view name) {
    std::erase_if(entries, [&](const TagEntry& e) { return sameName(e.name, name); });
}

// The first spelling wins: "Title" followed by "TITLE" gives just "Title".
std::vector<std::string> TagList::names() const {
    std::vector<std::string> out;
    for (const TagEntry& e : entries) {
        if (std::none_of(out.begin(), out.end(),
                         [&](const std::string& n) { return sameName(n, e.name); })) {
            out.push_back(e.name);
        }
    }
    return out;
}

void TagList::merge(const TagList& changes) {
    for (const std::string& name : changes.names()) {
        // The new pairs take the place of the first old one, so that a
        // changed field keeps its position.
        auto at = std::find_if(entries.begin(), entries.end(),
                               [&](const TagEntry& e) { return sameName(e.name, name); });
        // Entries before the first match have other names, so removing the matches does not shift
        // this index. With TITLE, ARTIST, ARTIST, DATE and one new ARTIST it is 1, and the result
        // is TITLE, ARTIST, DATE. A name not yet in the list gives the old size, so its pairs are
        // appended.
        const size_t position = static_cast<size_t>(at - entries.begin());
        remove(name);
        std::vector<TagEntry> added;
        for (const TagEntry& e : changes.entries) {
            if (sameName(e.name, name) && !e.value.empty()) {
                added.push_back(e);
            }
        }
        entries.insert(
            entries.begin() + static_cast<std::ptrdiff_t>(std::min(position, entries.size())),
            added.begin(), added.end());
    }
    // Old pictures are all erased before any new one is added; in a single loop, a second new
    // picture of one type would erase the first. A picture without data thus just removes its
    // type.
    for (const TagPicture& p : changes.pictures) {
        std::erase_if(pictures, [&](const TagPicture& old) { return old.type == p.type; });
    }
    for (const TagPicture& p : changes.pictures) {
        if (!p.data.empty()) {
            pictures.push_back(p);
        }
    }
}

void TagList::clear() {
    entries.clear();
    pictures.clear();
}
