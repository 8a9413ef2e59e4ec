// Inspects the input as an MP3 file.
#include "formats/mp3/mp3_stream_info.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDir dir;
    const std::string path = dir.write("in.mp3", data, size);
    Mp3StreamInfo info;
    if (info.ParseFile(DualString(path.c_str()))) {
        char mode[13];
        info.ChannelMode(mode);
        // The volatile store keeps an optimizing compiler from dropping the sum, so the values
        // read after a successful parse are really used.
        volatile uint32_t sum = info.SampleRate() + info.Bitrate() + info.firstFrameOffset;
        (void)sum;
    }
    return 0;
}
