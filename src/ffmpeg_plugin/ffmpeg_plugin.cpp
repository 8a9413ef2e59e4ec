// libsxconvert_ffmpeg.so: the one module linked with FFmpeg. It hands the
// library the table of the FFmpeg functions the codecs call.
#include "util/ffmpeg_api.h"

#if defined(_WIN32)
#define SX_PLUGIN_EXPORT __declspec(dllexport)
#else
#define SX_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" SX_PLUGIN_EXPORT const FfmpegApi* sxFfmpegApi() {
#define SX_FFMPEG_ADDRESS(name) &::name,
    static const FfmpegApi api = {sizeof(FfmpegApi), kFfmpegHeaderVersions,
                                  SX_FFMPEG_FUNCTIONS(SX_FFMPEG_ADDRESS)};
#undef SX_FFMPEG_ADDRESS
    return &api;
}
