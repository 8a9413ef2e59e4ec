// sxconvert --version: the tool's and the library's versions and those of
// the codec libraries in use.
#include <dlfcn.h>
#include <mpg123.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <string>

#include "blade_enc.h"
#include "commands.h"
#include "util/ffmpeg_library.h"
#include "util/module_folder.h"

namespace {

std::string dotted(unsigned version) {
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

// libmp3lame's version as the encoder library reports it; "" when that
// library cannot be loaded.
std::string lameVersion(const std::string& folder) {
    void* library = dlopen((folder + "lame_enc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return "";
    }
    std::string text;
    if (auto version = reinterpret_cast<BEVERSION>(dlsym(library, "beVersion"))) {
        BE_VERSION v{};
        version(&v);
        text = std::to_string(v.byMajorVersion) + "." + std::to_string(v.byMinorVersion) +
               " (through lame_enc.so " + std::to_string(v.byDLLMajorVersion) + "." +
               std::to_string(v.byDLLMinorVersion) + ")";
    }
    dlclose(library);
    return text;
}

}  // namespace

int runVersion() {
    const std::string library = moduleFolder(dlsym(RTLD_DEFAULT, "SXConvertFile"));
    const std::string encoder = encoderFolder();
    const std::string lame = lameVersion(encoder);
    std::printf("sxconvert %s\n", SX_VERSION);
    std::printf("libsxconvert %s (%slibsxconvert.so)\n", SX_VERSION, library.c_str());
    std::printf("libvorbis %s\n", vorbis_version_string());
    std::printf("libmpg123 API %d\n", MPG123_API_VERSION);
    if (lame.empty()) {
        std::printf("libmp3lame: not found (%slame_enc.so does not load)\n", encoder.c_str());
    } else {
        std::printf("libmp3lame %s\n", lame.c_str());
    }
    if (const FfmpegApi* av = loadFfmpeg()) {
        std::printf("FFmpeg %s (libavformat %s, libavcodec %s, libavutil %s)\n",
                    av->av_version_info(), dotted(av->avformat_version()).c_str(),
                    dotted(av->avcodec_version()).c_str(), dotted(av->avutil_version()).c_str());
    } else {
        std::printf("FFmpeg: not found (%s does not load)\n", kFfmpegModuleName);
    }
    return 0;
}
