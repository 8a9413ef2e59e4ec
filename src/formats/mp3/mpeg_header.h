// Where an MPEG audio stream starts and what may close it, over the frame
// header of util/mpeg_frame.h. Shared by the stream inspection and the
// decoder's frame sync.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/mpeg_frame.h"

namespace mpeg {

// Frame headers in a row, each where the previous frame ends and all of one
// stream, that make the start of a stream.
constexpr int kStreamStartRun = 3;
// Bytes that always decide whether a stream starts at a place.
constexpr uint32_t kStreamStartBytes = kStreamStartRun * kMaxFrameLength + 4;

enum class StreamStart { Yes, No, NeedMore };
// Whether a stream starts at p, with `size` bytes there: kStreamStartRun
// agreeing headers in a row, or fewer when nothing but padding or tags
// follows them (tailFollows). With `end` nothing follows the bytes; without
// it, NeedMore when the bytes do not decide.
StreamStart streamStartsAt(const uint8_t* p, size_t size, bool end);

// Whether the `size` bytes at p, the last of the file when `end`, are only
// what may close an MPEG audio file: zero bytes of padding, then nothing or a
// tag (ID3v1 "TAG", APEv2 "APETAGEX", Lyrics3 "LYRICSBEGIN", an ID3v2 tag
// appended). Without `end`, NeedMore while that is still possible, up to
// kTailWait bytes.
StreamStart tailFollows(const uint8_t* p, size_t size, bool end);
// The bytes a short run waits for to learn whether only tags follow it.
constexpr size_t kTailWait = size_t{1} << 20;

}  // namespace mpeg
