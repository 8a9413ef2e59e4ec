#include "tags/tag_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "formats/ogg/vorbis_comment_tags.h"
#include "formats/wma/asf_tags.h"
#include "sxconvert.h"
#include "tags/tag_layout.h"
#include "tags/taglib_tags.h"
#include "util/file_ops.h"
#include "util/file_wrapper.h"

namespace {

TaglibTags::Kind kindOf(TagFile::Format format) {
    switch (format) {
        case TagFile::Format::Ape:
            return TaglibTags::Kind::Ape;
        case TagFile::Format::Wav:
            return TaglibTags::Kind::Wav;
        default:
            return TaglibTags::Kind::Mp3;
    }
}

// True when a read gives back exactly the pairs that were written (each name
// with its values in order; empty values are never written) and the same
// pictures (type and bytes; the writers fill in a missing MIME type or
// description).
bool readsBackAs(const TagList& back, const TagList& written) {
    TagList expected;
    for (const TagEntry& e : written.entries) {
        if (!e.value.empty()) {
            expected.add(e.name, e.value);
        }
    }
    if (back.entries.size() != expected.entries.size() ||
        back.pictures.size() != written.pictures.size()) {
        return false;
    }
    for (const std::string& name : expected.names()) {
        if (back.values(name) != expected.values(name)) {
            return false;
        }
    }
    for (size_t i = 0; i < written.pictures.size(); ++i) {
        if (back.pictures[i].type != written.pictures[i].type ||
            back.pictures[i].data != written.pictures[i].data) {
            return false;
        }
    }
    return true;
}

}  // namespace

TagFile::Format TagFile::formatOfOutput(uint16_t outputType) {
    switch (outputType) {
        case SX_OUTPUT_WMA:
            return Format::Asf;
        case SX_OUTPUT_WAV:
        case SX_OUTPUT_WAV_FLOAT:
            return Format::Wav;
        case SX_OUTPUT_APE:
            return Format::Ape;
        case SX_OUTPUT_MP3:
            return Format::Mp3;
        case SX_OUTPUT_OGG:
            return Format::Ogg;
        default:
            return Format::None;
    }
}

HRESULT TagFile::read(const DualString& path, TagList* tags) {
    return read(path, formatOfName(path), tags);
}

HRESULT TagFile::read(const DualString& path, Format format, TagList* tags) {
    switch (format) {
        case Format::Ogg:
            return VorbisCommentTags::read(path, tags);
        case Format::Asf:
            return AsfTags::read(path, tags);
        case Format::Mp3:
        case Format::Ape:
        case Format::Wav:
            return TaglibTags::read(path, kindOf(format), tags);
        case Format::None:
            break;
    }
    return SX_E_UNSUPPORTED_INPUT;
}

TagList TagFile::heldBy(Format format, const TagList& tags) {
    TagList out;
    out.pictures = tags.pictures;
    for (const TagEntry& e : tags.entries) {
        if (TagNames::canHold(format, e.name)) {
            out.entries.push_back(e);
        }
    }
    return out;
}

HRESULT TagFile::write(const DualString& path, const TagList& tags) {
    const Format format = formatOfName(path);
    if (format == Format::None) {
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

HRESULT TagFile::writeUnpublished(const DualString& path, Format format, const TagList& tags) {
    return writeAs(path, format, tags, false);
}

HRESULT TagFile::writeAs(const DualString& path, Format format, const TagList& tags,
                         bool published) {
    for (const TagEntry& e : tags.entries) {
        if (!TagNames::canHold(format, e.name)) {
            return E_INVALIDARG;
        }
    }
    switch (format) {
        case Format::Ogg: {
            // The comment editor refuses what is no Ogg Vorbis file; tell that
            // apart from a failed rewrite.
            TagList ignored;
            const HRESULT status = VorbisCommentTags::read(path, &ignored);
            return failed(status) ? status : VorbisCommentTags::write(path, tags, published);
        }
        case Format::Asf:
            return AsfTags::write(path, tags);
        case Format::Mp3:
        case Format::Ape:
        case Format::Wav: {
            const TaglibTags::Kind kind = kindOf(format);
            if (!published) {
                return TaglibTags::writeInto(path, kind, tags);
            }
            // Checked first on the file itself, so that a damaged file is
            // told apart from a failed write.
            TagList ignored;
            HRESULT status = TaglibTags::read(path, kind, &ignored);
            if (failed(status)) {
                return status;
            }
            const bool ok = replaceThroughCopy(path, [&](const DualString& copy) {
                status = TaglibTags::writeInto(copy, kind, tags);
                if (failed(status)) {
                    return false;
                }
                // A write that moved or cut the audio (a damaged tag TagLib
                // took for another) is not kept.
                FileWrapper before(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
                FileWrapper after(copy, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
                if (!TagLayout::sameAudio(before, after, kind)) {
                    status = NS_E_INVALID_DATA;
                    return false;
                }
                // Nor is one that reads back as something else, or not at
                // all (TagLib kept a damaged frame, or took bytes before the
                // audio for a tag).
                TagList back;
                if (failed(TaglibTags::read(copy, kind, &back)) || !readsBackAs(back, tags)) {
                    status = NS_E_INVALID_DATA;
                    return false;
                }
                return true;
            });
            if (!ok && succeeded(status)) {
                status = NS_E_FILE_WRITE;
            }
            return status;
        }
        case Format::None:
            break;
    }
    return SX_E_UNSUPPORTED_INPUT;
}
