// libsxconvert_ffmpeg.so: the one module linked with FFmpeg. It hands the
// library the table of the FFmpeg functions the codecs call.
#include "util/ffmpeg_api.h"

extern "C" __attribute__((visibility("default"))) const FfmpegApi* sxFfmpegApi() {
#define SX_FFMPEG_ADDRESS(name) &::name,
    static const FfmpegApi api = {sizeof(FfmpegApi), kFfmpegHeaderVersions,
                                  SX_FFMPEG_FUNCTIONS(SX_FFMPEG_ADDRESS)};
#undef SX_FFMPEG_ADDRESS
    return &api;
}
