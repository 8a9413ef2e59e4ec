// Loading of the FFmpeg module on first use.
#pragma once

#include "util/ffmpeg_api.h"

// The FFmpeg table, loading libsxconvert_ffmpeg.so the first time (from the
// folder of the file holding this code, else from that of the loaded
// libsxconvert.so, else by the loader's search path);
// null when the module is missing, does not load or was built against other
// FFmpeg headers. Safe to call from any thread; the module stays loaded.
// The users of FFmpeg keep the table they got from their open.
[[nodiscard]] const FfmpegApi* loadFfmpeg();
