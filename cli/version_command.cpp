// sxconvert --version: the tool's and the library's versions and those of
// the codec libraries in use.
#include <dlfcn.h>
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <mpg123.h>

#include <cstdio>
#include <string>

#include "blade_enc.h"
#include "commands.h"
#include "os.h"
#include "util/module_folder.h"

namespace {

std::string dotted(unsigned version) {
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

// libmp3lame's version as the encoder library reports it; "" when that
// library cannot be loaded.
std::string lameVersion(const std::string& folder) {
    void* library = dlopen((folder + os::kEncoderFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return "";
    }
    std::string text;
    if (auto version = reinterpret_cast<BEVERSION>(dlsym(library, "beVersion"))) {
        BE_VERSION v{};
        version(&v);
        text = std::to_string(v.byMajorVersion) + "." + std::to_string(v.byMinorVersion) +
               std::string(" (through ") + os::kEncoderFile + " " +
               std::to_string(v.byDLLMajorVersion) + "." + std::to_string(v.byDLLMinorVersion) +
               ")";
    }
    dlclose(library);
    return text;
}

// A function of a loaded library (or of any, RTLD_DEFAULT) by its name;
// null when it has none of that name.
template <typename Function>
Function loaded(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

// The versions of the FFmpeg libraries of the sonames the library was built
// for, as they report them; "" when one of them does not load. They stay
// loaded, as the library's FFmpeg module does: unloading them would strand
// what their dependencies set up when loaded.
std::string ffmpegVersions(std::string* missing) {
    const std::string names[] = {"libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
                                 "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
                                 "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)};
    void* libraries[3] = {};
    for (int i = 0; i < 3; ++i) {
        libraries[i] = dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (libraries[i] == nullptr) {
            *missing = names[i];
            break;
        }
    }
    std::string text;
    if (libraries[2] != nullptr) {
        const auto info = loaded<const char* (*)()>(libraries[0], "av_version_info");
        const auto util = loaded<unsigned (*)()>(libraries[0], "avutil_version");
        const auto codec = loaded<unsigned (*)()>(libraries[1], "avcodec_version");
        const auto format = loaded<unsigned (*)()>(libraries[2], "avformat_version");
        if (info != nullptr && util != nullptr && codec != nullptr && format != nullptr) {
            text = std::string(info()) + " (libavformat " + dotted(format()) + ", libavcodec " +
                   dotted(codec()) + ", libavutil " + dotted(util()) + ")";
        }
    }
    return text;
}

}  // namespace

int versionCommand() {
    const std::string library = moduleFolder(dlsym(RTLD_DEFAULT, "SXConvertFile"));
    const std::string encoder = encoderFolder();
    const std::string lame = lameVersion(encoder);
    std::printf("sxconvert %s\n", SX_VERSION);
    std::printf("libsxconvert %s (%s%s)\n", SX_VERSION, library.c_str(), os::kLibraryFile);
    // libvorbis came with the library.
    const auto vorbis = loaded<const char* (*)()>(RTLD_DEFAULT, "vorbis_version_string");
    std::printf("libvorbis %s\n", vorbis != nullptr ? vorbis() : "(not loaded)");
    std::printf("libmpg123 API %d\n", MPG123_API_VERSION);
    if (lame.empty()) {
        std::printf("libmp3lame: not found (%s%s does not load)\n", encoder.c_str(),
                    os::kEncoderFile);
    } else {
        std::printf("libmp3lame %s\n", lame.c_str());
    }
    std::string missing;
    const std::string ffmpeg = ffmpegVersions(&missing);
    if (!ffmpeg.empty()) {
        std::printf("FFmpeg %s\n", ffmpeg.c_str());
    } else {
        std::printf("FFmpeg: not found (%s does not load)\n",
                    missing.empty() ? "libavformat" : missing.c_str());
    }
    return 0;
}
