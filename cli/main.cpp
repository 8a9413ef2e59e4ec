// sxconvert: convert, play, and edit the tags of audio files.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands.h"
#include "exit_status.h"

namespace {

const Command kCommands[] = {
    {"convert", "convert IN OUT [options]   convert an audio file", &runConvert},
    {"tags", "tags PATH [--set NAME=VALUE]...  show or change tag fields (Ogg, WMA)", runTags},
    {"picture",
     "picture FILE.wma list|add PICTURE [--description TEXT]|export N OUT|delete N|delete-all",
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
    std::fprintf(out, "\nsxconvert COMMAND --help shows a command's options.\n");
    std::fputs(kExitStatusHelp, out);
    return out == stdout ? kExitDone : kExitUsage;
}

}  // namespace

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "sxconvert: %s\n", message.c_str());
    return status;
}

std::string encoderFolder() {
    // Beside the tool's library when installed, else the build's lib folder.
    std::error_code ignored;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    const std::filesystem::path candidates[] = {self.parent_path().parent_path() / "lib",
                                                SX_BUILD_LIB_DIR};
    for (const auto& dir : candidates) {
        if (std::filesystem::exists(dir / "lame_enc.so", ignored)) {
            return dir.string() + "/";
        }
    }
    return std::string(SX_BUILD_LIB_DIR) + "/";
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        return usage(argc < 2 ? stderr : stdout);
    }
    for (const Command& c : kCommands) {
        if (c.name != nullptr && std::strcmp(argv[1], c.name) == 0) {
            return c.run(argc, argv, 2);
        }
    }
    fail(std::string("unknown command '") + argv[1] + "'");
    return usage(stderr);
}
