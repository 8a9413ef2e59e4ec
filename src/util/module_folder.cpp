/*
 * Turns an address inside a loaded module into that module's folder, and chooses between a folder
 * and its installed subfolder by testing for a file.
 */
#include "util/module_folder.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

std::string moduleFolder(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    char resolved[PATH_MAX];
    // Links are resolved first, so the folder is that of the real file.
    if (realpath(info.dli_fname, resolved) == nullptr) {
        return "";
    }
    std::string path(resolved);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string encoderFolderBeside(const std::string& folder, const char* name) {
    const std::string installed = folder + "sxconvert/";
    if (access((installed + name).c_str(), F_OK) == 0) {
        return installed;
    }
    return folder;
}
