/*
 * Copies the library's format records into one list on first use and answers lookups by suffix,
 * file name or type code from it. The lookups return pointers into that list, which does not
 * change once built. Where several entries would match, the first in the library's order wins.
 */
#include "format_list.h"

#include <sstream>

#include "sxconvert.h"
#include "util/utf_text.h"

namespace {

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::vector<FormatEntry> readList() {
    std::vector<FormatEntry> list;
    // The number of formats is not known beforehand: indexes are asked for from 0 up until the
    // library returns nonzero.
    for (int32_t i = 0;; ++i) {
        SXFormatInfo info{};
        info.structSize = sizeof info;
        if (SXGetFormatInfo(i, &info) != 0) {
            break;
        }
        FormatEntry entry;
        entry.name = toUtf8(info.name);
        entry.title = toUtf8(info.title);
        std::istringstream words(toUtf8(info.suffixes));
        for (std::string suffix; words >> suffix;) {
            entry.suffixes.push_back(suffix);
        }
        entry.inputType = info.inputType;
        entry.outputType = info.outputType;
        entry.floatOutputType = info.floatOutputType;
        entry.tags = static_cast<TagFormat>(info.tagFields);
        list.push_back(entry);
    }
    return list;
}

}  // namespace

const std::vector<FormatEntry>& formatList() {
    // A local static is built once, even when several threads make the first call together.
    static const std::vector<FormatEntry> list = readList();
    return list;
}

const FormatEntry* formatOfSuffix(std::string_view suffix) {
    const std::string wanted = lowerAscii(suffix);
    for (const FormatEntry& f : formatList()) {
        for (const std::string& s : f.suffixes) {
            if (s == wanted) {
                return &f;
            }
        }
    }
    return nullptr;
}

const FormatEntry* formatOfName(std::u16string_view name) {
    const std::string text = lowerAscii(toUtf8(name));
    for (const FormatEntry& f : formatList()) {
        for (const std::string& s : f.suffixes) {
            // The size test keeps the subtraction from wrapping round when the name is shorter
            // than the suffix. "Song.OGG" matches "ogg" because the name was lowered first.
            if (text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0) {
                return &f;
            }
        }
    }
    return nullptr;
}

const FormatEntry* formatOfInput(int inputType) {
    for (const FormatEntry& f : formatList()) {
        // 0 marks a format that is not read, so asking for 0 must not find such an entry.
        if (inputType != 0 && f.inputType == inputType) {
            return &f;
        }
    }
    return nullptr;
}

const FormatEntry* formatOfOutput(int outputType) {
    for (const FormatEntry& f : formatList()) {
        // -1 means not written in both fields, so a negative type is turned away before it can
        // match. A float output code finds the same entry as the plain one.
        if (outputType >= 0 && (f.outputType == outputType || f.floatOutputType == outputType)) {
            return &f;
        }
    }
    return nullptr;
}

std::string fileTypeNames() {
    std::vector<std::string> names;
    for (const FormatEntry& f : formatList()) {
        if (f.outputType >= 0 && !f.suffixes.empty()) {
            names.push_back(f.name);
        }
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // Three names give "wav, mp3 or ogg". The test for the first name comes before the one for
        // the last, so a single name stands alone.
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

TagFormat tagFormatOf(std::u16string_view name) {
    const FormatEntry* format = formatOfName(name);
    return format != nullptr ? format->tags : TagFormat::None;
}
