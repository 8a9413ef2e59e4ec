/*
 * Turns the comment packet of an Ogg header into a TagList, and a TagList back into comment
 * strings. Reading parses the header image, walks the packet's length-counted strings and sorts
 * each into a decoded picture or a name and value pair. Writing first builds the full list of
 * "NAME=value" strings and then hands it to OggStreamInfo, so a rejected name leaves the file
 * untouched. The codec argument selects whose comment header is meant, which lets Opus share the
 * path.
 */
#include "formats/ogg/vorbis_comment_tags.h"

#include <string>
#include <vector>

#include "formats/ogg/flac_picture.h"
#include "formats/ogg/ogg_header_image.h"
#include "formats/ogg/ogg_stream_info.h"
#include "tags/tag_names.h"
#include "util/base64.h"
#include "util/file_ops.h"
#include "util/wave_header.h"

namespace {

// Walks the comments of a comment packet: signature, vendor, count, then
// length-counted "NAME=value" strings. Stops quietly at a length past the end.
template <typename Visit>
void forEachComment(const std::vector<uint8_t>& packet, size_t signatureSize, Visit visit) {
    size_t at = signatureSize;
    // The first test keeps packet.size() - at from wrapping around when the signature size exceeds
    // the packet.
    auto u32 = [&](uint32_t* value) {
        if (packet.size() < at || packet.size() - at < 4) {
            return false;
        }
        *value = getLe32(packet.data() + at);
        at += 4;
        return true;
    };
    uint32_t length = 0;
    if (!u32(&length) || packet.size() - at < length) {
        return;
    }
    at += length;
    uint32_t count = 0;
    if (!u32(&count)) {
        return;
    }
    // The count comes from the file and nothing is allocated from it; one that is too large just
    // ends at the first length that does not fit.
    for (uint32_t i = 0; i < count; ++i) {
        if (!u32(&length) || packet.size() - at < length) {
            return;
        }
        // The view points into packet, so a visitor must copy what it wants to keep.
        visit(std::string_view(reinterpret_cast<const char*>(packet.data() + at), length));
        at += length;
    }
}

}  // namespace

HRESULT VorbisCommentTags::read(const DualString& path, TagList* tags) {
    return read(path, tags, kVorbisCommentCodec);
}

HRESULT VorbisCommentTags::read(const DualString& path, TagList* tags,
                                const OggCommentCodec& codec) {
    FileWrapper file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file.valid()) {
        return fileExists(path) ? NS_E_FILE_OPEN_FAILED : NS_E_FILE_NOT_FOUND;
    }
    OggHeaderImage image;
    if (!image.parse(file, codec)) {
        // parse fails for wrong content as well as for a failed read; the file's own error tells
        // the two apart.
        return failed(file.error()) ? file.error() : NS_E_INVALID_DATA;
    }
    if (!image.hasCommentHeader() || !image.packetComplete) {
        return NS_E_INVALID_DATA;
    }
    TagList out;
    forEachComment(image.commentPacket, image.commentSignatureSize, [&](std::string_view comment) {
        const size_t equals = comment.find('=');
        // Skips a comment without '=' or with an empty name. The first '=' splits, so "TITLE=a=b"
        // gives the value "a=b".
        if (equals == std::string_view::npos || equals == 0) {
            return;
        }
        const std::string name = TagList::upper(comment.substr(0, equals));
        const std::string_view value = comment.substr(equals + 1);
        if (name == TagNames::kOggPictureName) {
            const std::optional<std::vector<uint8_t>> block = decodeBase64(value);
            if (block) {
                std::optional<TagPicture> picture = decodeFlacPicture(block->data(), block->size());
                if (picture) {
                    out.pictures.push_back(std::move(*picture));
                }
            }
            // A picture that does not decode is dropped here and does not turn up as a text entry.
            return;
        }
        out.add(name, value);
    });
    *tags = std::move(out);
    return S_OK;
}

HRESULT VorbisCommentTags::write(const DualString& path, const TagList& tags, bool durable,
                                 const OggCommentCodec& codec) {
    std::vector<std::string> comments;
    comments.reserve(tags.entries.size() + tags.pictures.size());
    for (const TagEntry& e : tags.entries) {
        if (!TagNames::canHold(TagFormat::Ogg, e.name)) {
            return E_INVALIDARG;
        }
        comments.push_back(TagList::upper(e.name) + "=" + e.value);
    }
    for (const TagPicture& p : tags.pictures) {
        const std::vector<uint8_t> block = encodeFlacPicture(p);
        comments.push_back(std::string(TagNames::kOggPictureName) + "=" +
                           encodeBase64(block.data(), block.size()));
    }
    // Tested up front so that a missing file gets its own code instead of the editor's.
    if (!fileExists(path)) {
        return NS_E_FILE_NOT_FOUND;
    }
    OggStreamInfo editor;
    if (editor.saveCommentList(path, comments, durable, codec)) {
        return S_OK;
    }
    return failed(editor.error()) ? editor.error() : NS_E_FILE_WRITE;
}
