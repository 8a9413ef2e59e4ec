/*
 * Gathers the input's tags and stored pictures in one TagList, trims it, and writes what the
 * output's format can hold. A failed read or write gives the warning code, not an error.
 */
#include "convert/tag_copy.h"

#include <algorithm>

#include "sxconvert.h"
#include "tags/tag_file.h"

HRESULT TagCopy::run(const DualString& input, const TagAdapter* inputTags, const DualString& output,
                     const TagAdapter* outputTags, bool levelChanged) {
    if (inputTags == nullptr || outputTags == nullptr) {
        return S_OK;  // nothing to carry over, or nowhere to put it
    }
    TagList tags;
    if (failed(TagFile::read(input, inputTags, &tags))) {
        return SX_W_TAGS_NOT_COPIED;
    }
    // A failure to get these is ignored: the tags already read are still copied.
    std::vector<TagPicture> stored;
    if (inputTags->storedPictures != nullptr &&
        succeeded(inputTags->storedPictures(input, &stored))) {
        for (TagPicture& p : stored) {
            // Compared by image bytes alone, also against pictures this loop has just added, so a
            // stored duplicate is not added again.
            if (std::none_of(tags.pictures.begin(), tags.pictures.end(),
                             [&](const TagPicture& q) { return q.data == p.data; })) {
                tags.pictures.push_back(std::move(p));
            }
        }
    }
    if (levelChanged) {
        GainTags::remove(*inputTags->gain, tags);
        GainTags::remove(*outputTags->gain, tags);
    }
    // Tested after the removal, so an input that held only gain tags leaves the output untouched.
    if (tags.empty()) {
        return S_OK;
    }
    try {
        return succeeded(TagFile::writeUnpublished(output, outputTags,
                                                   TagFile::heldBy(*outputTags, tags)))
                   ? S_OK
                   : SX_W_TAGS_NOT_COPIED;
    } catch (...) {
        return SX_W_TAGS_NOT_COPIED;
    }
}
