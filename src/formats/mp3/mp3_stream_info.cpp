#include "formats/mp3/mp3_stream_info.h"

#include "formats/mp3/mpeg_header.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

// The largest frame (Layer II at 384 kbit/s and 32 kHz, padded); the VBR
// header search reads this much.
constexpr uint32_t kFrameBufferSize = 1729;
// The scan reads this much at a time instead of 4 bytes per tested offset.
constexpr uint32_t kScanBlockSize = 64 * 1024;

const char* const kModeNames[5] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"};

uint32_t bigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The bytes of an ID3v2 tag that starts with `head`, its footer included; 0
// when there is none. A size that is not synchsafe counts as 0, so that only
// the 10-byte header is skipped.
uint64_t id3v2Size(const uint8_t head[10]) {
    if (std::memcmp(head, "ID3", 3) != 0 || head[3] == 0xFF || head[4] == 0xFF) {
        return 0;
    }
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if ((head[i] & 0x80) != 0) {
            return 10;
        }
        size = (size << 7) | head[i];
    }
    // Version 4 tags may end in a 10-byte footer.
    const bool footer = head[3] == 4 && (head[5] & 0x10) != 0;
    return static_cast<uint64_t>(size) + (footer ? 20 : 10);
}

// Where the audio may start: past the ID3v2 tags at the start of the file
// (a second one may follow the first). A tag's bytes are never scanned, also
// when it claims more than the file holds.
uint64_t skipId3v2Tags(FileWrapper& file) {
    uint64_t at = 0;
    for (;;) {
        uint8_t head[10] = {};
        if (file.readAt(at, head, sizeof head) != sizeof head) {
            return at;
        }
        const uint64_t size = id3v2Size(head);
        if (size == 0) {
            return at;
        }
        at += size;
    }
}

// A file of another kind that may carry MPEG audio frames inside its own
// structure: an AVI (RIFF "AVI ") or a Matroska file (EBML). Its frames are
// not an MP3 stream, and its structure may hold false headers.
bool isOtherContainer(FileWrapper& file, uint64_t at) {
    uint8_t head[12] = {};
    if (file.readAt(at, head, sizeof head) != sizeof head) {
        return false;
    }
    const uint8_t ebml[4] = {0x1A, 0x45, 0xDF, 0xA3};
    return std::memcmp(head, ebml, 4) == 0 ||
           (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0);
}

// The first offset at or after `from` where a stream starts
// (mpeg::streamStartsAt); false at the end of the file.
bool findStreamStart(FileWrapper& file, uint64_t from, uint64_t* found) {
    const uint64_t fileSize = file.size();
    std::vector<uint8_t> block(kScanBlockSize);
    std::vector<uint8_t> run(mpeg::kStreamStartBytes);
    uint64_t base = from;
    for (;;) {
        const uint32_t got = file.readAt(base, block.data(), kScanBlockSize);
        if (got < 4) {
            return false;
        }
        const uint8_t* p = block.data();
        const uint8_t* const last = p + got - 4;  // the last offset with 4 bytes
        while (p <= last) {
            p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, last - p + 1));
            if (p == nullptr) {
                break;
            }
            if (mpeg::isFrameHeader(p)) {
                // The run behind a header, read from the file whatever the
                // block holds.
                const uint64_t at = base + static_cast<uint64_t>(p - block.data());
                run.resize(mpeg::kStreamStartBytes);
                uint32_t have = file.readAt(at, run.data(), mpeg::kStreamStartBytes);
                mpeg::StreamStart start =
                    mpeg::streamStartsAt(run.data(), have, at + have >= fileSize);
                if (start == mpeg::StreamStart::NeedMore) {
                    // A short run that only tags may follow: as much as that
                    // takes to tell.
                    run.resize(mpeg::kStreamStartBytes + mpeg::kTailWait);
                    have = file.readAt(at, run.data(), static_cast<uint32_t>(run.size()));
                    start = mpeg::streamStartsAt(run.data(), have, at + have >= fileSize);
                }
                if (start == mpeg::StreamStart::Yes) {
                    *found = at;
                    return true;
                }
            }
            ++p;
        }
        if (got < kScanBlockSize) {
            return false;
        }
        // The last three offsets of this block had fewer than 4 bytes in it.
        base += got - 3;
    }
}

}  // namespace

namespace {

// The fields of a "Xing" or "Info" tag, as its flags say which are there,
// then a LAME extension's delay and padding (12 bits each, 21 bytes in).
void readEncoderTag(const uint8_t* tag, const uint8_t* end, Mp3StreamInfo::EncoderTag* out) {
    const uint32_t flags = bigEndian32(tag + 4);
    size_t at = 8;
    out->present = 1;
    if ((flags & 1) != 0) {
        out->frameCount = bigEndian32(tag + at);
        at += 4;
    }
    at += ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);
    const uint8_t* lame = tag + at;
    if (lame + 24 <= end &&
        (std::memcmp(lame, "LAME", 4) == 0 || std::memcmp(lame, "Lavc", 4) == 0 ||
         std::memcmp(lame, "Lavf", 4) == 0)) {
        out->gapless = 1;
        out->delay = static_cast<uint16_t>(lame[21] << 4 | lame[22] >> 4);
        out->padding = static_cast<uint16_t>((lame[22] & 0x0F) << 8 | lame[23]);
    }
}

}  // namespace

bool Mp3StreamInfo::ParseFile(const DualString& name) {
    FileWrapper file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file.valid()) {
        return false;
    }
    return ParseHandle(file);
}

bool Mp3StreamInfo::ParseHandle(FileWrapper& file) {
    if (!file.valid()) {
        return false;
    }
    uint64_t offset = 0;
    const uint64_t audio = skipId3v2Tags(file);
    const bool found = !isOtherContainer(file, audio) && findStreamStart(file, audio, &offset);
    if (!found || offset > std::numeric_limits<uint32_t>::max()) {
        return false;
    }

    // Zero-filled, so a frame cut short by the end of the file reads as zeros.
    std::vector<uint8_t> frame(kFrameBufferSize);
    if (file.readAt(offset, frame.data(), kFrameBufferSize) == 0) {
        return false;  // the start was found, so the read failed
    }
    const uint8_t* b = frame.data();
    firstFrameOffset = static_cast<uint32_t>(offset);
    frameHeader.version = mpeg::version(b);
    frameHeader.layer = mpeg::layer(b);
    frameHeader.bitrateIndex = mpeg::bitrateIndex(b);
    frameHeader.sampleRateIndex = mpeg::sampleRateIndex(b);
    frameHeader.padding = mpeg::padding(b);
    frameHeader.channelMode = mpeg::channelMode(b);

    const bool mono = frameHeader.channelMode == 3;
    uint32_t at = 0;
    if (frameHeader.version == 3) {
        at = mono ? 21 : 36;
    } else {
        at = mono ? 13 : 21;
    }
    const uint8_t* tag = b + at;
    vbrHeader = VbrHeader{};
    encoderTag = EncoderTag{};
    if (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0) {
        readEncoderTag(tag, b + kFrameBufferSize, &encoderTag);
    }
    if (std::memcmp(tag, "Xing", 4) == 0) {
        vbrHeader.present = 1;
        vbrHeader.frameCount = static_cast<int32_t>(bigEndian32(tag + 8));
        vbrHeader.byteCount = static_cast<int32_t>(bigEndian32(tag + 12));
    } else if (std::memcmp(tag, "VBRI", 4) == 0) {
        vbrHeader.present = 1;
        vbrHeader.byteCount = static_cast<int32_t>(bigEndian32(tag + 10));
        vbrHeader.frameCount = static_cast<int32_t>(bigEndian32(tag + 14));
    }
    // Frames no shorter than the stream's at its lowest bit rate.
    uint8_t lowest[4];
    std::memcpy(lowest, b, 4);
    lowest[2] = static_cast<uint8_t>((lowest[2] & 0x0C) | 0x10);
    const uint64_t mostFrames = (file.size() - offset) / mpeg::frameLength(lowest);
    falseLength = encoderTag.frameCount > mostFrames ||
                  static_cast<uint32_t>(vbrHeader.frameCount) > mostFrames;
    return true;
}

uint8_t Mp3StreamInfo::ChannelMode(char* nameOut) const {
    if (nameOut != nullptr) {
        const char* name = kModeNames[frameHeader.channelMode <= 4 ? frameHeader.channelMode : 4];
        std::memcpy(nameOut, name, std::strlen(name) + 1);
    }
    return frameHeader.channelMode;
}

uint16_t Mp3StreamInfo::SampleRate() const {
    return static_cast<uint16_t>(
        mpeg::sampleRate(frameHeader.version, static_cast<uint8_t>(frameHeader.sampleRateIndex)));
}

uint16_t Mp3StreamInfo::Bitrate() const {
    const uint8_t version = frameHeader.version & 3;
    const uint8_t layer = frameHeader.layer & 3;
    if (vbrHeader.present == 1 && vbrHeader.frameCount > 0 && layer != 0 && version != 1) {
        const bool layerOne = layer == 3;
        const int32_t slot = frameHeader.padding == 0 ? 0 : (layerOne ? 4 : 1);
        int32_t coefficient = layerOne ? 24 : 72;
        if (version == 3) {
            coefficient *= 2;
        }
        // 32-bit arithmetic that wraps like the machine's, without overflow.
        const uint32_t frameBytes =
            static_cast<uint32_t>(vbrHeader.byteCount / vbrHeader.frameCount) -
            static_cast<uint32_t>(slot);
        const int32_t scaled = static_cast<int32_t>(frameBytes * SampleRate());
        return static_cast<uint16_t>(scaled / coefficient / 1000);
    }
    return mpeg::bitrate(version, layer, static_cast<uint8_t>(frameHeader.bitrateIndex));
}
