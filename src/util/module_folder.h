// Where the loaded program or library files are, for finding the files
// installed beside them. Inline, for the library and the tool alike.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// The folder of the loaded file (program or shared library) that holds
// address, with its final '/'; "" when it cannot be told.
inline std::string moduleFolder(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) {
        return "";
    }
    std::string path(resolved);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The folder that holds the library file `name` beside a library in folder:
// its "sxconvert/" subfolder when the file is there, or when that folder is
// there without it (the installed layout, also when the file went missing),
// else folder itself (the build's layout). Both with their final '/'.
inline std::string encoderFolderBeside(const std::string& folder, const char* name) {
    const std::string installed = folder + "sxconvert/";
    if (access((installed + name).c_str(), F_OK) == 0) {
        return installed;
    }
    if (access((folder + name).c_str(), F_OK) != 0 && access(installed.c_str(), X_OK) == 0) {
        return installed;
    }
    return folder;
}
