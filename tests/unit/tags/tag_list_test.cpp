/*
 * Checks how a tag list finds, removes and merges its entries. Names match without regard to case,
 * and the order of the entries is part of every expected result. A merge takes a second list as
 * the changes to apply: values replace those of the same name, while empty ones remove them.
 * Pictures follow the same idea, matched by their type instead of a name.
 */
#include "tags/tag_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets the entries directly instead of through add(), which drops an entry without a name, so the
// list holds exactly what a test wrote, empty values included.
TagList listOf(const std::vector<TagEntry>& entries) {
    TagList list;
    list.entries = entries;
    return list;
}

TEST(TagList, NamesCompareWithoutCase) {
    TagList list = listOf({{"Title", "a"}, {"ARTIST", "b"}, {"artist", "c"}});
    EXPECT_EQ(list.values("artist"), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(list.first("TITLE"), "a");
    // Names that differ only in case are listed once, in the spelling that came first.
    EXPECT_EQ(list.names(), (std::vector<std::string>{"Title", "ARTIST"}));
    list.remove("Artist");
    EXPECT_EQ(list.entries, (std::vector<TagEntry>{{"Title", "a"}}));
    list.add("", "ignored");
    EXPECT_EQ(list.entries.size(), 1u);
}

// New values go where the first old value of the name stood, in the spelling of the change, and
// the other old values disappear. With ARTIST at positions 1 and 3, the list p, empty, q puts p
// and q at position 1 and leaves nothing at 3. An empty value among others is skipped; only on its
// own does it remove the name.
TEST(TagList, MergeReplacesRemovesAndKeeps) {
    struct Case {
        const char* what;
        std::vector<TagEntry> changes;
        std::vector<TagEntry> expected;
    };
    const std::vector<TagEntry> old = {
        {"TITLE", "t"}, {"ARTIST", "a1"}, {"ALBUM", "al"}, {"ARTIST", "a2"}, {"GENRE", "g"}};
    const std::vector<Case> cases = {
        {"a value takes the place of the old one",
         {{"album", "new"}},
         {{"TITLE", "t"}, {"ARTIST", "a1"}, {"album", "new"}, {"ARTIST", "a2"}, {"GENRE", "g"}}},
        {"every old value of a name goes",
         {{"ARTIST", "x"}},
         {{"TITLE", "t"}, {"ARTIST", "x"}, {"ALBUM", "al"}, {"GENRE", "g"}}},
        {"an empty value removes",
         {{"genre", ""}, {"TITLE", ""}},
         {{"ARTIST", "a1"}, {"ALBUM", "al"}, {"ARTIST", "a2"}}},
        {"a value list",
         {{"ARTIST", "p"}, {"ARTIST", ""}, {"ARTIST", "q"}},
         {{"TITLE", "t"}, {"ARTIST", "p"}, {"ARTIST", "q"}, {"ALBUM", "al"}, {"GENRE", "g"}}},
        {"a new name goes last",
         {{"MOOD", "calm"}},
         {{"TITLE", "t"},
          {"ARTIST", "a1"},
          {"ALBUM", "al"},
          {"ARTIST", "a2"},
          {"GENRE", "g"},
          {"MOOD", "calm"}}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the old entries, as merge changes the list in
        // place.
        TagList list = listOf(old);
        list.merge(listOf(c.changes));
        EXPECT_EQ(list.entries, c.expected) << c.what;
    }
}

TEST(TagList, MergedPicturesReplaceThoseOfTheirType) {
    TagList list;
    list.pictures = {{3, "image/png", "front", {1}}, {4, "image/png", "back", {2}}};
    TagList changes;
    // The type 3 picture is replaced as a whole, so its old description goes too, and the blank
    // type 4 entry removes the old one.
    changes.pictures = {{3, "image/jpeg", "", {9, 9}}, {4, "", "", {}}};
    list.merge(changes);
    EXPECT_EQ(list.pictures, (std::vector<TagPicture>{{3, "image/jpeg", "", {9, 9}}}));
}

}  // namespace
