// Reads the input as the start of an APE file. What parses fits the bytes
// given and reads back the same after it is written out again.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/ape/ape_header.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ApeHeader header;
    const uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(size, 1u << 20));
    if (!header.parse(data, bytes)) {
        return 0;
    }
    check(header.version >= 3980, "an old version parsed as new");
    check(header.descriptorBytes >= 52 && header.headerBytes >= 24, "short records");
    check(uint64_t{header.descriptorBytes} + header.headerBytes <= bytes,
          "records past the bytes given");
    // The standard sizes write out and read back as they were.
    ApeHeader again = header;
    again.descriptorBytes = 52;
    again.headerBytes = 24;
    uint8_t image[ApeHeader::kBytes];
    again.serialize(image);
    ApeHeader back;
    check(back.parse(image, sizeof image), "a written header does not parse");
    check(back.version == header.version && back.seekTableBytes == header.seekTableBytes &&
              back.frameDataBytes == header.frameDataBytes &&
              back.terminatingDataBytes == header.terminatingDataBytes &&
              back.blocksPerFrame == header.blocksPerFrame &&
              back.finalFrameBlocks == header.finalFrameBlocks &&
              back.totalFrames == header.totalFrames && back.channels == header.channels &&
              back.sampleRate == header.sampleRate && back.bitsPerSample == header.bitsPerSample &&
              std::memcmp(back.md5, header.md5, sizeof back.md5) == 0,
          "a header reads back otherwise");
    return 0;
}
