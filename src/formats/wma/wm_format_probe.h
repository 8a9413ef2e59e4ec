// The Windows Media format probe: the channel count and sample rate of a
// file's first output when it is audio. Until the Windows Media reader
// exists it takes them from the header's first stream, which is what the
// reader reports for its output 0. Keeps no state between calls.
#pragma once

#include <cstdint>

class WmFormatProbe {
  public:
    // Sets *sampleRate and *channels when the file opens and its first stream
    // is audio; leaves them alone otherwise. Returns whether it set them.
    bool run(const char16_t* path, uint32_t* sampleRate, uint32_t* channels) const;
};
