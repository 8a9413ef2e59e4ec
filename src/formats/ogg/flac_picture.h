// The FLAC picture block, the form of a picture in a Vorbis comment
// (METADATA_BLOCK_PICTURE, in base64): big-endian type, MIME type, UTF-8
// description, width, height, depth, colours and the data, each length-counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tags/tag_list.h"

std::vector<uint8_t> encodeFlacPicture(const TagPicture& picture);
// nullopt when a length runs past the block.
std::optional<TagPicture> decodeFlacPicture(const uint8_t* data, size_t size);
