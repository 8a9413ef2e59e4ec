// libsxconvert_ffmpeg.so: the one module linked with FFmpeg. It hands the
// library the table of the FFmpeg functions the codecs call.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "util/ffmpeg_api.h"

namespace {

// FFmpeg's own messages (a damaged frame, a short packet) reach standard
// error only when SXCONVERT_FFMPEG_LOG is set and not empty, as the tool's -v
// sets it: the library reports what matters through its results.
void routeLog(void* context, int level, const char* format, va_list args) {
    const char* wanted = std::getenv("SXCONVERT_FFMPEG_LOG");
    if (wanted == nullptr || *wanted == '\0' || level > AV_LOG_WARNING) {
        return;
    }
    char line[1024];
    int printPrefix = 1;
    av_log_format_line(context, level, format, args, line, sizeof line, &printPrefix);
    std::fprintf(stderr, "ffmpeg: %s", line);
}

}  // namespace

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
    static const bool routed = [] {
        av_log_set_callback(routeLog);
        return true;
    }();
    (void)routed;
    return &api;
}
