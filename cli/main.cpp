// sxconvert: convert, play, and edit the tags of audio files.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "exit_status.h"
#include "os.h"
#include "util/module_folder.h"

namespace {

const Command kCommands[] = {
    {"convert", "convert IN OUT [options]   convert an audio file", &runConvert},
    {"batch", "batch IN... --to TYPE --out DIR [-j N] [options]  convert many files", runBatch},
    {"play", "play FILE [--device D] [--driver M]  play an audio file", runPlay},
    {"info", "info FILE... [--json]   show the format, tags and pictures of files", runInfo},
    {"tags", "tags FILE [--set NAME=VALUE]... [--json]  show or change tags (any type)", runTags},
    {"picture",
     "picture FILE list|add PICTURE [--description TEXT]|export N OUT|delete N|delete-all",
     runPictureCommand},
    {"ape-encode", "ape-encode IN.wav OUT.ape [--level N]", apeEncodeCommand},
    {"ape-decode", "ape-decode IN.ape OUT.wav", apeDecodeCommand},
    {nullptr, nullptr, nullptr},
};

int usage(FILE* out) {
    std::fprintf(out, "usage: sxconvert COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& c : kCommands) {
        if (c.name != nullptr) {
            std::fprintf(out, "  %s\n", c.synopsis);
        }
    }
    std::fprintf(out,
                 "\nsxconvert COMMAND --help shows a command's options; sxconvert --version the\n"
                 "versions of the tool and the libraries it uses.\n");
    std::fputs(kExitStatusHelp, out);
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
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        return usage(argc < 2 ? stderr : stdout);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        return runVersion();
    }
    for (const Command& c : kCommands) {
        if (c.name != nullptr && std::strcmp(argv[1], c.name) == 0) {
            return c.run(argc, argv, 2);
        }
    }
    fail(std::string("unknown command '") + argv[1] + "'");
    return usage(stderr);
}
