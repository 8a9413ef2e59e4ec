// The kind of image a picture holds, by its first bytes. Header-only, so
// the command-line tool knows images as the library does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ImageKind {
    const char* name;  // "JPEG"
    const char* mime;  // "image/jpeg"

    // The kinds a player shows (JPEG, PNG, GIF, BMP), or null.
    static const ImageKind* of(const uint8_t* data, size_t size) {
        static const ImageKind kJpeg{"JPEG", "image/jpeg"};
        static const ImageKind kPng{"PNG", "image/png"};
        static const ImageKind kGif{"GIF", "image/gif"};
        static const ImageKind kBmp{"BMP", "image/bmp"};
        const auto starts = [&](const char* magic, size_t length) {
            return size >= length && std::memcmp(data, magic, length) == 0;
        };
        if (starts("\xFF\xD8\xFF", 3)) {
            return &kJpeg;
        }
        if (starts("\x89PNG\r\n\x1A\n", 8)) {
            return &kPng;
        }
        if (starts("GIF87a", 6) || starts("GIF89a", 6)) {
            return &kGif;
        }
        // "BM", a file size, and the pixel data's offset past the headers.
        if (starts("BM", 2) && size >= 14) {
            return &kBmp;
        }
        return nullptr;
    }
    // The MIME type of a picture's bytes; "" for none of those kinds.
    static const char* mimeOf(const uint8_t* data, size_t size) {
        const ImageKind* kind = of(data, size);
        return kind != nullptr ? kind->mime : "";
    }
};
