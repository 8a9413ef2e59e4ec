// The exported tag list functions: the tags of every format as one list.
#include <cstdlib>
#include <cstring>
#include <new>

#include "convert/content_type.h"
#include "convert/last_error.h"
#include "formats/formats.h"
#include "sxconvert.h"
#include "tags/tag_file.h"

namespace {

// The null test must come first, as a string view cannot be made from a null pointer.
std::string utf8Of(const SXCHAR* text) {
    return text == nullptr ? std::string() : toUtf8(std::u16string_view(text));
}

// The host's list in the library's form; false for a list whose counts point
// at nothing.
bool fromHost(const SXTagList& list, TagList* tags) {
    // A null array is accepted as long as its count is 0.
    if ((list.count > 0 && list.tags == nullptr) ||
        (list.pictureCount > 0 && list.pictures == nullptr)) {
        return false;
    }
    for (uint32_t i = 0; i < list.count; ++i) {
        const std::string name = utf8Of(list.tags[i].name);
        // One entry without a name refuses the whole list. Entries already converted stay in tags,
        // so the caller must drop it when this returns false.
        if (name.empty()) {
            return false;
        }
        tags->entries.push_back({name, utf8Of(list.tags[i].value)});
    }
    for (uint32_t i = 0; i < list.pictureCount; ++i) {
        const SXTagPicture& p = list.pictures[i];
        if (p.size > 0 && p.data == nullptr) {
            return false;
        }
        TagPicture picture;
        picture.type = p.type;
        picture.mimeType = utf8Of(p.mimeType);
        picture.description = utf8Of(p.description);
        // Empty pictures skip the copy because their data pointer may be null.
        if (p.size > 0) {
            picture.data.assign(p.data, p.data + p.size);
        }
        tags->pictures.push_back(std::move(picture));
    }
    return true;
}

// One block holding the list record, its arrays, its texts and the picture
// bytes, so that one free releases it.
class ListBlock {
  public:
    // The first of two passes: it converts the texts and adds up the bytes that build will hand
    // out. A piece added to build has to be counted here too, or the block will be too small.
    explicit ListBlock(const TagList& tags) {
        size_ = sizeof(SXTagList) + align(sizeof(SXTag) * tags.entries.size()) +
                align(sizeof(SXTagPicture) * tags.pictures.size());
        // The order matters: name and value for each tag, then MIME type and description for each
        // picture. build takes the texts back by a running index in this same order.
        for (const TagEntry& e : tags.entries) {
            texts_.push_back(toUtf16(e.name));
            texts_.push_back(toUtf16(e.value));
        }
        for (const TagPicture& p : tags.pictures) {
            texts_.push_back(toUtf16(p.mimeType));
            texts_.push_back(toUtf16(p.description));
            size_ += align(p.data.size());
        }
        for (const std::u16string& t : texts_) {
            // The extra unit is the terminator. "title" needs 6 units, or 12 bytes, which take up
            // 16 after alignment.
            size_ += align((t.size() + 1) * sizeof(SXCHAR));
        }
    }

    // Must be given the same tags as the constructor, since the size and the texts come from
    // there. The block belongs to the caller, and ListBlock never frees it; null means the
    // allocation failed.
    SXTagList* build(const TagList& tags) {
        // The memory comes from the C heap because SXFreeTagList releases it with std::free.
        auto* base = static_cast<uint8_t*>(std::calloc(1, size_));
        if (base == nullptr) {
            return nullptr;
        }
        at_ = base;
        auto* list = reinterpret_cast<SXTagList*>(take(sizeof(SXTagList)));
        list->count = static_cast<uint32_t>(tags.entries.size());
        list->pictureCount = static_cast<uint32_t>(tags.pictures.size());
        list->tags = reinterpret_cast<SXTag*>(take(sizeof(SXTag) * tags.entries.size()));
        list->pictures =
            reinterpret_cast<SXTagPicture*>(take(sizeof(SXTagPicture) * tags.pictures.size()));
        // Index of the next converted text, running on from the tags into the pictures.
        size_t text = 0;
        for (uint32_t i = 0; i < list->count; ++i) {
            list->tags[i].name = copy(texts_[text++]);
            list->tags[i].value = copy(texts_[text++]);
        }
        for (uint32_t i = 0; i < list->pictureCount; ++i) {
            const TagPicture& p = tags.pictures[i];
            SXTagPicture& out = list->pictures[i];
            out.type = p.type;
            out.mimeType = copy(texts_[text++]);
            out.description = copy(texts_[text++]);
            out.size = static_cast<uint32_t>(p.data.size());
            // For an empty picture, take returns the current position without moving on, and the
            // copy is skipped.
            uint8_t* data = take(p.data.size());
            if (!p.data.empty()) {
                std::memcpy(data, p.data.data(), p.data.size());
            }
            out.data = data;
        }
        // An empty array would otherwise point at whatever follows it in the block, so the host
        // gets null instead.
        if (list->count == 0) {
            list->tags = nullptr;
        }
        if (list->pictureCount == 0) {
            list->pictures = nullptr;
        }
        return list;
    }

  private:
    // Rounds up to a multiple of 8: 13 becomes 16, while 0 and 16 stay. Every piece thus starts at
    // an offset fit for the pointers in the records.
    static size_t align(size_t n) { return (n + 7) & ~size_t{7}; }
    // Hands out the next piece and moves on by its aligned size. There is no bounds check here;
    // the limit is the sum made in the constructor.
    uint8_t* take(size_t n) {
        uint8_t* p = at_;
        at_ += align(n);
        return p;
    }
    const SXCHAR* copy(const std::u16string& text) {
        auto* out = reinterpret_cast<SXCHAR*>(take((text.size() + 1) * sizeof(SXCHAR)));
        // c_str() ends in a terminator, so copying size() + 1 units includes it.
        std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(SXCHAR));
        return out;
    }

    size_t size_ = 0;
    uint8_t* at_ = nullptr;
    std::vector<std::u16string> texts_;
};

// The tag adapter of the file's format; null when none.
const TagAdapter* tagsOfName(const DualString& name) {
    const FormatDescriptor* format = formatOfFile(name, builtinTypes());
    return format != nullptr ? format->tags : nullptr;
}

HRESULT readList(const SXCHAR* path, SXTagList** list) {
    TagList tags;
    const HRESULT status = TagFile::read(DualString(path), tagsOfName(DualString(path)), &tags);
    if (failed(status)) {
        return status;
    }
    // block holds only the converted texts and may go away on return; the memory it built stays
    // with the caller.
    ListBlock block(tags);
    *list = block.build(tags);
    return *list == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT writeList(const SXCHAR* path, const SXTagList& list, uint32_t flags) {
    TagList changes;
    // The list is converted in full before the file is touched, so a malformed one changes nothing
    // on disk.
    if (!fromHost(list, &changes)) {
        return E_INVALIDARG;
    }
    const DualString name(path);
    const TagAdapter* format = tagsOfName(name);
    // Replacing passes the list to write; the one other flag value let through by SXWriteTagList
    // merges it into the file's tags.
    if (flags == SX_TAGS_REPLACE) {
        return TagFile::write(name, format, changes);
    }
    return TagFile::merge(name, format, std::move(changes));
}

// Keeps status for SXGetLastError and returns it.
int32_t reported(HRESULT status) {
    setLastError(status);
    return status;
}

}  // namespace

extern "C" {

// *list is set to null before the file is read, so after a failure the host finds null there and
// not a stale pointer. Such a null may be passed to SXFreeTagList.
SXAPI int32_t SXReadTagList(const SXCHAR* path, SXTagList** list) {
    if (list == nullptr) {
        return reported(E_INVALIDARG);
    }
    *list = nullptr;
    if (path == nullptr) {
        return reported(E_INVALIDARG);
    }
    try {
        return reported(readList(path, list));
    } catch (const std::bad_alloc&) {
        return reported(E_OUTOFMEMORY);
    } catch (...) {
        return reported(E_FAIL);
    }
}

SXAPI int32_t SXWriteTagList(const SXCHAR* path, const SXTagList* list, uint32_t flags) {
    // The range test relies on SX_TAGS_MERGE being the highest flag value.
    if (path == nullptr || list == nullptr || flags > SX_TAGS_MERGE) {
        return reported(E_INVALIDARG);
    }
    try {
        return reported(writeList(path, *list, flags));
    } catch (const std::bad_alloc&) {
        return reported(E_OUTOFMEMORY);
    } catch (...) {
        return reported(E_FAIL);
    }
}

// One call releases the records, texts and picture bytes together, so the host must not free any
// of them by itself or use them afterwards.
SXAPI void SXFreeTagList(SXTagList* list) {
    std::free(list);
}

}  // extern "C"
