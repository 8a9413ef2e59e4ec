/*
 * Decides from raw bytes whether an MPEG audio stream begins at a place. streamStartsAt steps from
 * header to header by frame length, and when the run breaks after at least one whole frame, it
 * lets tailFollows judge the bytes that remain. Neither keeps state, so after NeedMore the caller
 * asks again with a longer buffer.
 */
#include "formats/mp3/mpeg_header.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mpeg {

StreamStart tailFollows(const uint8_t* p, size_t size, bool end) {
    static constexpr std::string_view kTagMarks[] = {"TAG", "APETAGEX", "LYRICSBEGIN", "ID3"};
    size_t at = 0;
    while (at < size && p[at] == 0) {
        ++at;
    }
    const std::string_view rest(reinterpret_cast<const char*>(p + at), size - at);
    bool tag = rest.empty();
    for (const std::string_view mark : kTagMarks) {
        // A mark cut short by the end of the bytes may still be one.
        const size_t n = std::min(mark.size(), rest.size());
        tag =
            tag || (n > 0 && rest.substr(0, n) == mark.substr(0, n) && (n == mark.size() || !end));
    }
    if (!tag) {
        return StreamStart::No;
    }
    if (end) {
        return StreamStart::Yes;
    }
    // Even a full mark is no Yes before the end is known, and past kTailWait bytes the wait is
    // given up.
    return size > kTailWait ? StreamStart::No : StreamStart::NeedMore;
}

StreamStart streamStartsAt(const uint8_t* p, size_t size, bool end) {
    const uint8_t* h = p;
    size_t left = size;
    for (int k = 0; k < kStreamStartRun; ++k) {
        if (k > 0 && left < 4 && !end) {
            return StreamStart::NeedMore;  // a header or a tag may follow
        }
        if (k > 0 && (left < 4 || !isFrameHeader(h))) {
            return tailFollows(h, left, end);
        }
        if (left < 4) {
            return end ? StreamStart::No : StreamStart::NeedMore;
        }
        // Later headers are compared with the first one at p, not with their neighbour.
        if (!isFrameHeader(h) || (k > 0 && !sameStream(p, h))) {
            return StreamStart::No;
        }
        const uint32_t length = frameLength(h);
        if (left < length) {
            return end ? StreamStart::No : StreamStart::NeedMore;
        }
        h += length;
        left -= length;
    }
    return StreamStart::Yes;
}

}  // namespace mpeg
