// The 4-byte MPEG audio frame header: validity, tables and frame length.
// Shared by the stream inspection and the decoder's frame sync.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg {

// Field bits of a header, b[0] to b[3] in file order.
inline uint8_t version(const uint8_t* b) {
    return (b[1] >> 3) & 3;  // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
}
inline uint8_t layer(const uint8_t* b) {
    return (b[1] >> 1) & 3;  // 1 Layer III, 2 Layer II, 3 Layer I
}
inline uint8_t bitrateIndex(const uint8_t* b) {
    return b[2] >> 4;
}
inline uint8_t sampleRateIndex(const uint8_t* b) {
    return (b[2] >> 2) & 3;
}
inline uint8_t padding(const uint8_t* b) {
    return (b[2] >> 1) & 1;
}
inline uint8_t channelMode(const uint8_t* b) {
    return b[3] >> 6;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
}

// The 11-bit sync, and version, layer, bit rate (not free format), sample
// rate and emphasis all usable.
bool isFrameHeader(const uint8_t* b);

// Hz; 0 for the reserved version or index 3.
uint32_t sampleRate(uint8_t version, uint8_t sampleRateIndex);
// True for the nine rates of MPEG 1, 2 and 2.5.
bool isSampleRate(uint32_t hz);
// kbit/s; 0 for free format (index 0), index 15, layer 0 or the reserved version.
uint16_t bitrate(uint8_t version, uint8_t layer, uint8_t bitrateIndex);
// Bytes of the frame a valid header starts, padding included.
uint32_t frameLength(const uint8_t* b);
// The longest frame: Layer II of MPEG 2.5 at 160 kbit/s and 8 kHz, padded.
constexpr uint32_t kMaxFrameLength = 2881;
// Frame headers in a row, each where the previous frame ends and all of one
// stream, that make the start of a stream.
constexpr int kStreamStartRun = 3;
// Bytes that always decide whether a stream starts at a place.
constexpr uint32_t kStreamStartBytes = kStreamStartRun * kMaxFrameLength + 4;

// Two valid headers of one stream: version, layer, sample rate, and mono or
// not, agree.
bool sameStream(const uint8_t* a, const uint8_t* b);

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

// PCM samples per channel in one frame: 384 for Layer I, 1152 for Layer II
// and Layer III of MPEG 1, 576 for Layer III of MPEG 2 and 2.5.
uint32_t samplesPerFrame(uint8_t version, uint8_t layer);

}  // namespace mpeg
