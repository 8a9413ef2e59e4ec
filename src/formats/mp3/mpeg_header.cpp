#include "formats/mp3/mpeg_header.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mpeg {

namespace {

// [version][sampleRateIndex]
constexpr uint32_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// [MPEG 1 or not][layer bits][bitrateIndex]; layer bits 1 is Layer III.
constexpr uint16_t kBitrates[2][4][16] = {
    {
        // MPEG 2 and 2.5
        {},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    },
    {
        // MPEG 1
        {},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    },
};

}  // namespace

bool isFrameHeader(const uint8_t* b) {
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && version(b) != 1 && layer(b) != 0 &&
           bitrateIndex(b) != 0 && bitrateIndex(b) != 15 && sampleRateIndex(b) != 3 &&
           (b[3] & 3) != 2;
}

bool sameStream(const uint8_t* a, const uint8_t* b) {
    return version(a) == version(b) && layer(a) == layer(b) &&
           sampleRateIndex(a) == sampleRateIndex(b) &&
           (channelMode(a) == 3) == (channelMode(b) == 3);
}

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

uint32_t sampleRate(uint8_t v, uint8_t index) {
    return kSampleRates[v & 3][index & 3];
}

bool isSampleRate(uint32_t hz) {
    for (const auto& row : kSampleRates) {
        for (const uint32_t rate : row) {
            if (rate != 0 && rate == hz) {
                return true;
            }
        }
    }
    return false;
}

uint16_t bitrate(uint8_t v, uint8_t l, uint8_t index) {
    if ((v & 3) == 1) {
        return 0;
    }
    return kBitrates[(v & 3) == 3 ? 1 : 0][l & 3][index & 15];
}

uint32_t samplesPerFrame(uint8_t v, uint8_t l) {
    if (l == 3) {
        return 384;
    }
    return l == 1 && v != 3 ? 576 : 1152;
}

uint32_t frameLength(const uint8_t* b) {
    const uint32_t bitsPerSecond = bitrate(version(b), layer(b), bitrateIndex(b)) * 1000u;
    const uint32_t rate = sampleRate(version(b), sampleRateIndex(b));
    if (rate == 0 || bitsPerSecond == 0) {
        return 0;
    }
    if (layer(b) == 3) {
        return (12 * bitsPerSecond / rate + padding(b)) * 4;
    }
    // Layer III of MPEG 2 and 2.5 has half the samples per frame.
    const uint32_t coefficient = layer(b) == 1 && version(b) != 3 ? 72 : 144;
    return coefficient * bitsPerSecond / rate + padding(b);
}

}  // namespace mpeg
