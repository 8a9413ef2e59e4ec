/*
 * Keeps a temporary folder for the life of an object and copies bytes between descriptors. An
 * empty path_ means that no folder has been made; make and the destructor both test it, so make
 * can be called again and an unused object removes nothing. make has to succeed before file gives
 * a path inside the folder.
 */
#include "scratch_folder.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os.h"

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) {
        return;
    }
    // The folder holds only the tool's own files and the library's
    // temporary files, none of them folders.
    if (DIR* dir = opendir(path_.c_str())) {
        // The names are gathered first, so nothing is unlinked while the folder is still being
        // read.
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
        for (const std::string& name : names) {
            unlink(file(name).c_str());
        }
    }
    rmdir(path_.c_str());
}

bool ScratchFolder::make(std::string* error) {
    if (!path_.empty()) {
        return true;
    }
    path_ = os::makeTemporaryFolder(error);
    return !path_.empty();
}

bool copyStream(int from, int to, bool (*stopped)(), std::string* error) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        if (stopped()) {
            // A stop seen here returns false and leaves *error as it was.
            return false;
        }
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = std::string("reading failed: ") + std::strerror(errno);
            return false;
        }
        // write may take fewer bytes than asked: with 100 read and 60 written, the next pass
        // writes the remaining 40 from offset 60.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR && !stopped()) {
                    continue;
                }
                *error = std::string("writing failed: ") + std::strerror(errno);
                return false;
            }
            done += put;
        }
    }
}
