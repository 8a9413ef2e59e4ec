// sxconvert: convert, play, and edit the tags of audio files.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "exit_status.h"
#include "option_table.h"
#include "os.h"
#include "util/module_folder.h"

namespace {

// The entry point of each command of cli/option_table.cpp.
struct Command {
    const char* name;
    // first is the index in argv where the command's own arguments begin; toolMain passes 2, past
    // the program and command names.
    int (*run)(int argc, char** argv, int first);
};
// These names must match those of commandSpecs(): usage() lists the commands from there while
// toolMain dispatches from here, so a command in one table alone is either listed but unknown, or
// runs unlisted.
const Command kCommands[] = {
    {"convert", convertCommand},
    {"batch", batchCommand},
    {"play", playCommand},
    {"info", infoCommand},
    {"tags", tagsCommand},
    {"picture", pictureCommand},
    {"gain", gainCommand},
    {"ape-encode", apeEncodeCommand},
    {"ape-decode", apeDecodeCommand},
};

int usage(FILE* out) {
    std::fprintf(out, "usage: sxconvert COMMAND [ARGS]\n\ncommands:\n");
    for (const CommandSpec& c : commandSpecs()) {
        std::fprintf(out, "  %s\n", c.synopsis);
    }
    std::fprintf(out,
                 "\nsxconvert COMMAND --help shows a command's options; sxconvert --version the\n"
                 "versions of the tool and the libraries it uses.\n");
    std::fputs(kExitStatusHelp, out);
    // The stream tells the two cases apart: help that was asked for goes to stdout and succeeds,
    // help after a mistake goes to stderr and is a usage error.
    return out == stdout ? kExitDone : kExitUsage;
}

}  // namespace

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "sxconvert: %s\n", message.c_str());
    return status;
}

std::string encoderFolder() {
    // Beside the library the tool runs with: its sxconvert/ subfolder when
    // installed, the build's lib folder otherwise.
    return encoderFolderBeside(moduleFolder(dlsym(RTLD_DEFAULT, "SXConvertFile")),
                               os::kEncoderFile);
}

int toolMain(int argc, char** argv) {
    // The argc test comes first so that argv[1] is not compared when no argument was given.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        return usage(argc < 2 ? stderr : stdout);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        return versionCommand();
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) {
            return c.run(argc, argv, 2);
        }
    }
    // The result of fail() is dropped; usage(stderr) supplies the status.
    fail(std::string("unknown command '") + argv[1] + "'");
    return usage(stderr);
}
