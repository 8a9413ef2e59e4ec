/*
 * Guards a format's reader and writer, which are function pointers in its adapter. A null adapter
 * or pointer is refused before the file is touched. write() and writeUnpublished() both end in
 * writeAs(), which checks the names; only write() also requires an existing, writable file.
 * merge() chains read() and write().
 */
#include "tags/tag_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "sxconvert.h"

HRESULT TagFile::read(const DualString& path, const TagAdapter* format, TagList* tags) {
    if (format == nullptr || format->read == nullptr) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    return format->read(path, tags);
}

TagList TagFile::heldBy(const TagAdapter& format, const TagList& tags) {
    TagList out;
    // Pictures pass unfiltered; only entry names are tested.
    out.pictures = tags.pictures;
    for (const TagEntry& e : tags.entries) {
        if (TagNames::canHold(format.fields, e.name)) {
            out.entries.push_back(e);
        }
    }
    return out;
}

HRESULT TagFile::write(const DualString& path, const TagAdapter* format, const TagList& tags) {
    if (format == nullptr || format->write == nullptr) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    struct stat st;
    if (::stat(path.path(), &st) != 0) {
        return NS_E_FILE_NOT_FOUND;
    }
    // A file without write permission is refused even where the caller could
    // write it anyway (root).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.path(), W_OK) != 0) {
        return E_ACCESSDENIED;
    }
    return writeAs(path, format, tags, true);
}

HRESULT TagFile::merge(const DualString& path, const TagAdapter* format, TagList changes) {
    TagList tags;
    const HRESULT status = read(path, format, &tags);
    if (failed(status)) {
        return status;
    }
    for (TagEntry& e : changes.entries) {
        // Done before the merge so a change meets the stored name: for MP3, WM/AlbumTitle becomes
        // ALBUM, where the raw name with a value would make writeAs() refuse the list. The adapter
        // is not null here, since read() succeeded.
        e.name = TagNames::canonicalName(format->fields, e.name);
    }
    tags.merge(changes);
    return write(path, format, tags);
}

HRESULT TagFile::writeUnpublished(const DualString& path, const TagAdapter* format,
                                  const TagList& tags) {
    if (format == nullptr || format->write == nullptr) {
        return SX_E_UNSUPPORTED_INPUT;
    }
    return writeAs(path, format, tags, false);
}

HRESULT TagFile::writeAs(const DualString& path, const TagAdapter* format, const TagList& tags,
                         bool published) {
    // One unfit name fails the whole call before the format's writer runs.
    for (const TagEntry& e : tags.entries) {
        if (!TagNames::canHold(format->fields, e.name)) {
            return E_INVALIDARG;
        }
    }
    return format->write(path, tags, published);
}
