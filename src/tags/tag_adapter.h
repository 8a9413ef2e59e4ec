// A format's tag reader and writer, and the field table its names follow.
#pragma once

#include <vector>

#include "tags/gain_tags.h"
#include "tags/tag_list.h"
#include "tags/tag_names.h"
#include "util/dual_string.h"
#include "util/hresult.h"

struct TagAdapter {
    // The names the format can hold and how it stores them (TagNames).
    TagFormat fields = TagFormat::None;
    HRESULT (*read)(const DualString& path, TagList* tags) = nullptr;
    // Replaces the tags of path by tags, every name one the format holds.
    // published: path is in place, so it is replaced only by a complete new
    // copy (or the format's own safe write); otherwise it is a finished file
    // not yet in place, written where that is quicker.
    HRESULT (*write)(const DualString& path, const TagList& tags, bool published) = nullptr;
    // Pictures the format keeps in a store of its own beside its tags; a
    // conversion carries them as standard pictures. Null: none.
    HRESULT (*storedPictures)(const DualString& path, std::vector<TagPicture>* pictures) = nullptr;
    // The names and form of the loudness values its files carry.
    const GainTagStyle* gain = &kReplayGainTags;
};
