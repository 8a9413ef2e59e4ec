/*
 * Tests its cases in a fixed order, so overwrite wins over noClobber and the question comes last.
 */
#include "replace_question.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "os.h"

Overwrite replaceDecision(const std::string& path, bool overwrite, bool noClobber,
                          bool stdinTaken) {
    std::error_code ignored;
    if (!std::filesystem::exists(os::fsPath(path), ignored) || overwrite) {
        return Overwrite::Go;
    }
    if (noClobber) {
        return Overwrite::Skip;
    }
    // The question goes to standard error and the answer comes from standard input, so both must
    // be terminals.
    if (stdinTaken || !os::isTerminal(STDIN_FILENO) || !os::isTerminal(STDERR_FILENO)) {
        return Overwrite::Refuse;
    }
    std::fprintf(stderr, "sxconvert: %s exists. Overwrite? [y/N] ", path.c_str());
    std::fflush(stderr);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        return Overwrite::Declined;
    }
    // Only the first character counts: "yes" goes ahead, an empty line declines.
    return answer[0] == 'y' || answer[0] == 'Y' ? Overwrite::Go : Overwrite::Declined;
}
