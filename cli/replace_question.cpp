#include "replace_question.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

Overwrite replaceDecision(const std::string& path, bool overwrite, bool noClobber,
                          bool stdinTaken) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored) || overwrite) {
        return Overwrite::Go;
    }
    if (noClobber) {
        return Overwrite::Skip;
    }
    if (stdinTaken || isatty(STDIN_FILENO) == 0 || isatty(STDERR_FILENO) == 0) {
        return Overwrite::Refuse;
    }
    std::fprintf(stderr, "sxconvert: %s exists. Overwrite? [y/N] ", path.c_str());
    std::fflush(stderr);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        return Overwrite::Declined;
    }
    return answer[0] == 'y' || answer[0] == 'Y' ? Overwrite::Go : Overwrite::Declined;
}
