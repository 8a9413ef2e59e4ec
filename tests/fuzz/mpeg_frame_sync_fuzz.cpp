// Cuts the input into MPEG audio frames, in pieces of a size the input's
// first byte picks and in one piece; both must give the same frames, each a
// whole frame with a valid header, in the input's order, and every byte is
// given out, dropped or still queued.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/mp3/mpeg_frame_sync.h"
#include "formats/mp3/mpeg_header.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

std::vector<std::vector<uint8_t>> cut(const uint8_t* data, size_t size, size_t piece) {
    MpegFrameSync sync;
    std::vector<std::vector<uint8_t>> frames;
    const uint8_t* frame = nullptr;
    uint32_t length = 0;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        check(sync.append(data + at, static_cast<uint32_t>(n)), "append failed");
        while (sync.next(&frame, &length)) {
            frames.emplace_back(frame, frame + length);
        }
    }
    sync.setEnd();
    while (sync.next(&frame, &length)) {
        frames.emplace_back(frame, frame + length);
    }
    uint64_t given = 0;
    for (const auto& f : frames) {
        given += f.size();
    }
    check(given + sync.skipped() + sync.queued() == size, "bytes lost or made up");
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t piece = 1 + data[0] * 17;
    const auto pieces = cut(data + 1, size - 1, piece);
    const auto whole = cut(data + 1, size - 1, size);
    check(pieces == whole, "the pieces change the frames");
    const uint8_t* search = data + 1;
    const uint8_t* const end = data + size;
    for (size_t i = 0; i < whole.size(); ++i) {
        const auto& f = whole[i];
        check(f.size() >= 4 && mpeg::isFrameHeader(f.data()), "a frame without a valid header");
        check(f.size() == mpeg::frameLength(f.data()), "a frame of the wrong length");
        // Each frame is a run of the input after the one before it.
        const auto* found = static_cast<const uint8_t*>(
            memmem(search, static_cast<size_t>(end - search), f.data(), f.size()));
        check(found != nullptr, "a frame that is not in the input");
        search = found + f.size();
    }
    return 0;
}
