#include "util/ffmpeg_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "util/module_folder.h"

namespace {

// The module beside the file holding this code (the library), else beside
// the library a program linked with this code statically has loaded, else by
// the loader's search path.
void* openModule() {
    const void* anchors[] = {reinterpret_cast<const void*>(&loadFfmpeg),
                             dlsym(RTLD_DEFAULT, "SXConvertFile")};
    for (const void* anchor : anchors) {
        const std::string folder = anchor != nullptr ? moduleFolder(anchor) : "";
        const std::string path = folder + kFfmpegModuleName;
        // The first folder that has the file decides: if dlopen fails there, the next places are
        // not tried.
        if (!folder.empty() && access(path.c_str(), F_OK) == 0) {
            return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    return dlopen(kFfmpegModuleName, RTLD_NOW | RTLD_LOCAL);
}

const FfmpegApi* openTable() {
    void* module = openModule();
    if (module == nullptr) {
        return nullptr;
    }
    auto entry = reinterpret_cast<FfmpegApiEntry>(dlsym(module, kFfmpegModuleEntry));
    const FfmpegApi* api = entry != nullptr ? entry() : nullptr;
    // A larger table is accepted, a smaller one would lack entries this side calls.
    if (api == nullptr || api->structSize < sizeof(FfmpegApi) ||
        api->headerVersions != kFfmpegHeaderVersions) {
        dlclose(module);
        return nullptr;
    }
    return api;
}

}  // namespace

const FfmpegApi* loadFfmpeg() {
    static const FfmpegApi* const api = openTable();
    return api;
}
