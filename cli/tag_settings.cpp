#include "tag_settings.h"

#include "sxconvert.h"
#include "util/utf_text.h"

std::string parseTagSettings(const std::vector<std::string>& values,
                             std::vector<TagSetting>* settings) {
    for (const std::string& set : values) {
        const size_t equals = set.find('=');
        if (equals == std::string::npos || equals == 0) {
            return "--set needs NAME=VALUE, not '" + set + "'";
        }
        settings->push_back({TagNames::userName(set.substr(0, equals)), set.substr(equals + 1)});
    }
    return "";
}

std::string tagNameRefusal(TagFormat format, const std::string& name, const std::string& file) {
    const std::string stored = TagNames::canonicalName(format, name);
    if (TagNames::canHold(format, stored)) {
        return "";
    }
    if (TagNames::isWmName(stored)) {
        return "'" + name + "' is a Windows Media attribute with no common name; " + file +
               " cannot hold it";
    }
    return "'" + name + "' cannot be a tag name in " + file;
}

int32_t mergeTagSettings(const std::string& file, const std::vector<TagSetting>& settings) {
    std::vector<std::u16string> texts;
    texts.reserve(2 * settings.size());
    std::vector<SXTag> tags;
    for (const TagSetting& s : settings) {
        texts.push_back(toUtf16(s.name));
        const SXCHAR* name = texts.back().c_str();
        texts.push_back(toUtf16(s.value));
        tags.push_back({name, texts.back().c_str()});
    }
    SXTagList list{static_cast<uint32_t>(tags.size()), tags.data(), 0, nullptr};
    const std::u16string path = toUtf16(file);
    return SXWriteTagList(path.c_str(), &list, SX_TAGS_MERGE);
}
