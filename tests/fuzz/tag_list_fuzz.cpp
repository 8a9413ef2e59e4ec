// Reads the input's tags with SXReadTagList and writes them back changed
// with SXWriteTagList. The first byte chooses the type (by the file's name)
// and merge or replace, the rest is the file. A read leaves the file as it
// was; a failed write too, with a failure code; a written file reads back
// with exactly the new title and front cover.
#include <cstring>
#include <string>
#include <vector>

#include "export_calls.h"

namespace {

// The first byte modulo 5 indexes this list and its top bit chooses the flags, so byte 0x83 (131)
// gives 131 % 5 = 1, in.wma, with SX_TAGS_REPLACE.
constexpr const char* kNames[] = {"in.ogg", "in.wma", "in.mp3", "in.ape", "in.wav"};

constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0,    0,
                            0x0D, 'I', 'H', 'D', 'R',  0,    0,    0,    1,    0,    0,
                            0,    1,   8,   0,   0,    0,    0,    0x3A, 0x7E, 0x9B, 0x55};

// Has to be upper case, since valuesOf() raises the list's names and leaves the wanted one as it
// is.
const std::u16string kTitleName = u"TITLE";
const std::u16string kTitle = u"fuzz \u00e9";

// Keeps list order and duplicates, so comparing the result with a one-element vector also catches
// a second title.
std::vector<std::u16string> valuesOf(const SXTagList& list, const std::u16string& name) {
    std::vector<std::u16string> values;
    for (uint32_t i = 0; i < list.count; ++i) {
        std::u16string tag(list.tags[i].name);
        for (char16_t& c : tag) {
            // Folds ASCII letters only, on a copy: 'i' (105) becomes 'I' (73), and the list's own
            // strings stay as they were.
            c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
        }
        if (tag == name) {
            values.emplace_back(list.tags[i].value);
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDir dir;
    // One byte is needed for the choices; an input of just that byte tests an empty file.
    if (size < 1) {
        return 0;
    }
    const std::string name = kNames[data[0] % std::size(kNames)];
    const uint32_t flags = data[0] & 0x80 ? SX_TAGS_REPLACE : SX_TAGS_MERGE;
    const std::string path = dir.write(name, data + 1, size - 1);
    const fuzz::Removed removed(path);
    const std::u16string file = fuzz::utf16(path);

    SXTagList* read = nullptr;
    const int32_t readStatus = SXReadTagList(file.c_str(), &read);
    dir.expectOnly({name}, "a read");
    // Runs before the write, so a change made by the read is not put down to the write.
    dir.expectUnchanged(name, data + 1, size - 1, "a read");
    fuzz::check((readStatus == 0) == (read != nullptr), "a read's status and list disagree", name);
    fuzz::check(readStatus == SXGetLastError(), "a read's status is not the last error", name);

    // The file's tags (or none) with the new title and a front cover.
    std::vector<SXTag> tags;
    std::vector<SXTagPicture> pictures;
    // Only a replace has to carry the file's own tags. A merge, or a file that could not be read,
    // sends just the title and the cover.
    if (read != nullptr && flags == SX_TAGS_REPLACE) {
        for (uint32_t i = 0; i < read->count; ++i) {
            // Wraps one tag as a list of its own to reuse the case-blind match: "Title" is
            // dropped, "ARTIST" is kept.
            if (valuesOf(SXTagList{1, &read->tags[i], 0, nullptr}, kTitleName).empty()) {
                // Copies pointers, not text, so read has to stay allocated until the write is
                // done.
                tags.push_back(read->tags[i]);
            }
        }
        for (uint32_t i = 0; i < read->pictureCount; ++i) {
            if (read->pictures[i].type != 3) {
                pictures.push_back(read->pictures[i]);
            }
        }
    }
    tags.push_back({kTitleName.c_str(), kTitle.c_str()});
    pictures.push_back({3, u"image/png", u"front", sizeof kPng, kPng});
    // Takes the vectors' addresses, so nothing may be added to them from here on.
    const SXTagList changed{static_cast<uint32_t>(tags.size()), tags.data(),
                            static_cast<uint32_t>(pictures.size()), pictures.data()};
    const int32_t written = SXWriteTagList(file.c_str(), &changed, flags);
    dir.expectOnly({name}, "a write");
    fuzz::check(written == SXGetLastError(), "a write's status is not the last error", name);
    if (written != 0) {
        dir.expectUnchanged(name, data + 1, size - 1, "a failed write");
    } else {
        fuzz::check(read != nullptr, "a file that cannot be read was written", name);
        SXTagList* again = nullptr;
        fuzz::check(SXReadTagList(file.c_str(), &again) == 0, "a written file cannot be read",
                    name);
        fuzz::check(valuesOf(*again, kTitleName) == std::vector<std::u16string>{kTitle},
                    "a written file does not read back with exactly the new title", name);
        uint32_t fronts = 0;
        for (uint32_t i = 0; i < again->pictureCount; ++i) {
            const SXTagPicture& p = again->pictures[i];
            if (p.type == 3) {
                ++fronts;
                // The size is compared first, so memcmp never reads past kPng.
                fuzz::check(p.size == sizeof kPng && std::memcmp(p.data, kPng, p.size) == 0,
                            "the front cover reads back otherwise", name);
            }
        }
        // Zero means the cover was lost, two that an old front cover stayed beside the new one.
        fuzz::check(fronts == 1, "not exactly one front cover read back", name);
        SXFreeTagList(again);
    }
    SXFreeTagList(read);
    return 0;
}
