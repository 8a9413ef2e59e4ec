/*
 * Turns NAME=VALUE texts into tag pairs, explains names a format cannot hold, and writes pairs
 * through writeListing with the merge flag.
 */
#include "tag_settings.h"

#include "sxconvert.h"

std::string parseTagSettings(const std::vector<std::string>& values,
                             std::vector<TagPair>* settings) {
    for (const std::string& set : values) {
        // Only the first '=' splits: "TITLE=a=b" gives the value "a=b", and "TITLE=" an empty one.
        const size_t equals = set.find('=');
        if (equals == std::string::npos || equals == 0) {
            // Pairs parsed before the malformed one remain in settings.
            return "--set needs NAME=VALUE, not '" + set + "'";
        }
        settings->push_back({TagNames::userName(set.substr(0, equals)), set.substr(equals + 1)});
    }
    return "";
}

std::string tagNameRefusal(TagFormat format, const std::string& name, const std::string& file) {
    const std::string stored = TagNames::canonicalName(format, name);
    // The check uses the canonical name, while the messages quote name as it was passed in.
    if (TagNames::canHold(format, stored)) {
        return "";
    }
    if (TagNames::isWmName(stored)) {
        return "'" + name + "' is a Windows Media attribute with no common name; " + file +
               " cannot hold it";
    }
    return "'" + name + "' cannot be a tag name in " + file;
}

int32_t mergeTagSettings(const std::string& file, const std::vector<TagPair>& settings) {
    Listing changes;
    changes.tags = settings;
    return writeListing(file, changes, SX_TAGS_MERGE);
}
