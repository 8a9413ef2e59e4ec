// Finds where the MPEG audio stream of a file starts, decodes its header and any
// Xing or VBRI header in it, and answers channel mode, sample rate and bit
// rate. Needs no decoder.
#pragma once

#include <cstdint>

#include "util/dual_string.h"
#include "util/file_wrapper.h"

class Mp3StreamInfo {
  public:
    struct VbrHeader {
        uint8_t present = 0;  // 1 when "Xing" or "VBRI" was found
        int32_t frameCount = 0;
        int32_t byteCount = 0;
    };
    // The encoder's tag frame ("Xing", or "Info" at a constant bit rate): its
    // frame count and, with a LAME extension, the samples of encoder delay
    // and padding that the decoded audio has beyond the input's.
    struct EncoderTag {
        uint8_t present = 0;
        uint32_t frameCount = 0;  // 0 when the tag does not say
        uint8_t gapless = 0;      // 1 when delay and padding are known
        uint16_t delay = 0;
        uint16_t padding = 0;
    };
    struct FrameHeader {
        uint8_t version = 1;  // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
        uint8_t layer = 0;    // 1 Layer III, 2 Layer II, 3 Layer I
        uint16_t bitrateIndex = 0;
        uint16_t sampleRateIndex = 3;
        uint8_t padding = 0;
        uint8_t channelMode = 4;  // 0 stereo, 1 joint, 2 dual, 3 mono, 4 unknown
    };

    // Opens the file for reading, inspects it and closes it. True when a
    // stream was found: a run of agreeing frames (mpeg::streamStartsAt); on
    // false nothing is filled. The scan starts after the ID3v2 tags that open
    // the file (each with its footer; one whose size is not synchsafe counts
    // as its 10-byte header), and never inside one, even when it claims more
    // than the file holds. An AVI or Matroska file holds no stream.
    bool ParseFile(const DualString& name);
    // The same on a file the caller opened for reading. The file position is
    // left anywhere. An invalid file gives false at once.
    bool ParseHandle(FileWrapper& file);

    // The mode; when nameOut is not null, its name with the terminator is
    // copied there (at most 13 bytes).
    uint8_t ChannelMode(char* nameOut) const;
    // Hz; 0 when not known.
    uint16_t SampleRate() const;
    // kbit/s: the Xing or VBRI average when that header declares frames, else
    // the first frame's table rate; 0 when not known.
    uint16_t Bitrate() const;

    VbrHeader vbrHeader;
    EncoderTag encoderTag;
    FrameHeader frameHeader;
    // Offset of the first valid frame header in the file.
    uint32_t firstFrameOffset = 0;
    // A Xing, Info or VBRI header claims more frames than the file can hold.
    bool falseLength = false;
    uint8_t wideFileApi = wideApi ? 1 : 0;
};
